// The settings panel (tabs Wave, Save, SPICE, Drafting, Operation, Hacks), shown as a sheet on
// the window that opened it, and the colour palette editor it hosts.
#pragma once

#include <functional>
#include <string>

class QWidget;
class Sheet;
class WaveformDocument;

// Opens the settings panel on the window of parent (made once per window and reused) on the
// tab of that index (0 Wave ... 5 Hacks; a schematic opens it on 3, a netlist on 2, a waveform
// viewer on 0; -1 keeps the last tab). OK writes the globals and the INI file; done, when
// given, receives the sheet's code (1 OK, 0 Cancel). A waveform window gives its document:
// the Wave tab then offers the export of its data and the fast-access conversion of its file.
void OpenSettingsPanel(QWidget* parent, int tab = -1, std::function<void(int)> done = nullptr,
                       WaveformDocument* waveform = nullptr);
// The panel of that window, or null.
Sheet* SettingsPanelOf(QWidget* parent);
// The INI file OK writes ("" the standard file); tests point it elsewhere.
void SetSettingsFile(const std::string& path);

// Where an update reports while it runs: the panel's status line and its busy state.
struct UpdateProgress {
    std::function<void(const char* text)> status;
    std::function<void(bool busy)> busy;
};
// What the panel asks of the program, installed at start-up: whether a simulation is running
// (a waveform window's data set is then not converted), and the model-library and software
// updates, run on the calling thread. The model update returns the last status text shown, the
// software update the path of the downloaded archive ("" after a failure). A call not installed
// counts as no simulation running and as an update that does nothing.
struct SettingsPanelCalls {
    std::function<bool()> simulationRunning;
    std::function<std::string(const UpdateProgress& progress)> modelUpdate;
    std::function<std::string(const UpdateProgress& progress)> softwareUpdate;
};
void SetSettingsPanelCalls(SettingsPanelCalls calls);

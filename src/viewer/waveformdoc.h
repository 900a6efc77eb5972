// The waveform document without its window: the loaded data set, the step table of a stepped
// run, the plot settings file and the plot view's core. The data file itself is never written;
// Save stores plot settings only.
#pragma once

#include <string>
#include <vector>

#include "foundation/canvas.h"
#include "viewer/rawview.h"

struct sStepInfo;

// The pin names of a schematic's subcircuit instances, one table per instance: its name, then
// the pin name of each SPICE order ("" where no pin has that order).
using PinNameTables = std::vector<std::vector<std::string>>;

class WaveformDocument {
public:
    WaveformDocument();
    ~WaveformDocument();
    WaveformDocument(const WaveformDocument&) = delete;
    WaveformDocument& operator=(const WaveformDocument&) = delete;

    // Reads the data file (the current data set is freed first); a stepped set also reads the
    // .step lines of the log beside it. The pin currents of the schematic's subcircuit
    // instances (pins, when given) take their pin names before anything looks at the new data.
    // False when the file cannot be opened or read: the document then holds no data set, and
    // RawReadError() tells why.
    bool OpenWaveFile(const char* path, const PinNameTables* pins = nullptr);
    // Reads the same file again and rebuilds the panes' trace lists; false when the file is
    // gone or empty (the caller closes the window).
    bool ReloadSimData(const PinNameTables* pins = nullptr);
    // What a new window does: the plot settings of the data set's plot name when the settings
    // file opens and its section reads, else every wanted column loaded and the view autoranged.
    void ApplyInitialSettings();

    // Save and Save As: the plot settings written to the path, which becomes the settings file.
    // "" on success, else the reason (nothing changes then).
    std::string SavePlotSettings(const std::string& path);
    std::string Save() { return SavePlotSettings(m_PlotSettingsFile); }
    // Open: the section of this plot read from the chosen file and adopted in full; the file
    // becomes the settings file. On failure nothing changes.
    std::string OpenPlotSettings(const std::string& path);
    // The settings file read again (the space bar, the end of a run on complex data).
    bool ReloadPlotSettings();

    // Live runs. A run (or a .step run) starts writing the file: it is read again as far as
    // it is written, the view follows the data (a plot of another name starts afresh) and
    // false when nothing could be read (nothing is then plotted live).
    bool MarchRestart(const char* path, const PinNameTables* pins = nullptr);
    // The writer now appends to this data set.
    void YouAreMarching();
    // count records of the data file's layout appended, the view grown and drawn; true only
    // when memory ran out.
    bool MarchUpdate(unsigned long count, const void* records, double tmax);
    // The run ended and the file was read again.
    void MarchFinish();
    // The answers to the simulator's messages 1 and 2: the points the data set holds.
    uint64_t PointsHeld() const;

    bool IsNoiseData() const;
    bool IsPlotable(const char* expr);
    // The display name of variable 1 (the first after the abscissa), or null when there is
    // none to plot: what the FFT dialogs plot first in a new FFT file.
    const char* FirstTraceName() const;
    // Relabels the pin currents of one subcircuit instance: list holds the instance name, then
    // its pin names in port order, and ends with null.
    void AnnotateSubcktPinNames(const char* const* list);
    void AnnotateSubcktPinNames(const PinNameTables& pins);

    // The status text shortened to fit the width: whole when it fits the width less "...",
    // else cut one character at a time before an appended "..." until it fits or has fewer
    // than 7 characters.
    static std::string FitStatusText(const char* text, double width, const TextMetrics& metrics,
                                     const CanvasFont& font);
    // Which context-menu commands apply, for the pane under the mouse (null for none).
    struct MenuState {
        bool deletePane = false;
        bool gridChecked = false, dataPointsChecked = false;
        bool selectSteps = false, fft = false;
        bool lockHorzChecked = false;
        bool drawing = false;
    };
    MenuState ConfigureMenu(const sPane* pane) const;

    // The log and schematic files beside a data file: the extension (from the last '.')
    // replaced, or appended when there is none.
    static std::string SiblingPath(const std::string& path, const char* extension);

    CRawSimDataSet* m_rawSimData = nullptr;  // owned
    sStepInfo* m_stepinfo = nullptr;         // owned
    std::string m_path;                      // the data file
    // The plot settings file: x.raw gives x.plt; a data file of another kind (.fft, .imp) saves
    // to its path with ".plt" appended and reads no settings when its window opens.
    std::string m_PlotSettingsFile;
    bool m_ownPlotSettings = false;
    bool m_unInitialedFFTfile = false;
    RawView m_view;

private:
    void FreeData();
    bool m_marching = false;  // a run feeds this document's data set
};

// The schematic document: a sheet read from a text (".asc") or binary (".sch") schematic, its
// companion files (netlist, log, raw data, reports) named after it, its window with the
// toolbar, status line, search field and context menus, and its runs: the sheet netlisted,
// simulated on the simulation thread with the status line following, the results loaded.
#pragma once

#include "app/simserver.h"
#include "app/windows/rawdocument.h"
#include "documents/schdocfile.h"
#include "editors/schhierarchy.h"
#include "editors/schprobe.h"
#include "platform/document.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

class ConfirmEditsSheet;
class DismissibleAlert;
class DocumentWindow;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class SchematicDocView;
class WarnMissingModel;
class WarnUsingTempVar;
struct sSchematic;

class ASCdocument;
// The schematic that holds a selection to be moved into another schematic, or null; the
// schematic on whose behalf a waveform document is being opened (read by it as it opens).
extern ASCdocument* SourceASCdocument;
extern ASCdocument* RequestingASCdocument;

class ASCdocument : public Document, public SpiceOwner, public ProbeSink, public WaveformCircuit {
public:
    ASCdocument();
    ~ASCdocument() override;

    const char* typeName() const override { return "ASCdocument"; }
    bool readFromFile(const std::string& path, std::string* error) override;
    std::string writeToFile(const std::string& path) override;
    void makeWindow() override;
    QWidget* window() const override;
    bool isDocumentEdited() const override;
    void ConfigureToolBar(bool idle) override;
    void ClearViewState(bool flag, bool renetlist) override;
    bool saveDocument() override;
    bool saveDocumentAs() override;
    void close() override;

    sSchematic* Schematic() const { return m_schematic; }
    // Replaces the sheet by the schematic file at path (a ready-made test circuit), read
    // relative to the sheet's folder; "Trouble opening jig!" when it cannot be read, else "".
    std::string readFromJig(const std::string& path);
    void ComputeFileNames(const std::string& path);
    void checkURLandFixURLifNeeded();
    void UpdateSearchString();
    void controlTextDidChange();
    void OnFind();
    void ConfigureMenu();
    // One step back or forward in the view's history; at its end a beep and the message.
    void HistoryStep(bool undo);
    void HistoryUndoStep() { HistoryStep(true); }
    void HistoryRedoStep() { HistoryStep(false); }
    // The value of every data flag from the operating point of the last run; redraws.
    void EvaluateAllOpDataFlags();
    // The picture of the sheet as the window shows it, on the pasteboard.
    void OnPasteToPasteboard();
    // The window became, or stopped being, the active one: a selection following the pointer
    // in one schematic window is carried into the schematic window activated next.
    void WindowDidBecomeKey();
    void WindowDidResignKey();
    // The sheet on one page of a PDF file: "" on success, else the reason. OnPrint asks for
    // the file.
    std::string PrintToPdf(const std::string& path);
    void OnPrint();
    void ViewTextAnchorPoints();
    void ViewSchematicGrid();
    bool TopLevel() const { return m_hierarchy.IamTopSchematic(); }
    // Makes this document the sheet of block comp in the parent sheet (part of a hierarchy
    // whose top-level schematic is topPath); its title names the instance.
    void SetParentInfo(const char* topPath, const char* topDir, const sComp* comp,
                       const char* mangle, ASCdocument* parent, const char* instance);
    // A top-level schematic closed: a sub-sheet of it closes too.
    void NoteObituary(const std::string& path) override;
    void AnnotateSubcktPinNamesForCRawSimDataSet(WindowsMessage* message) override;
    // The open document of the top-level schematic (this one for a top-level sheet), or null.
    ASCdocument* TopDocument();

    // Simulation control.
    void OnSpiceNetlist();
    void ViewSpiceNetlist();
    void RunSimulation();
    void OnTimer();
    void SetStatusBar(const std::string& text);
    bool LoadUpRawFile();
    void HaltSimulation();
    void ViewWaveFormData();
    void ViewSpiceErrorLog();
    void ViewSpiceBillOfMaterials();
    void ViewSpiceEfficiencyReport();
    // Attaches the open waveform window of the raw file (none: nothing) and names its pin
    // currents.
    void ConnectWaveFormIfAvalible();
    // The pin currents of every block instance in the window's data take the names of the
    // pins of the instance's symbol.
    void AnnotateSubcktPinNames(RAWdocument* raw) const;
    // The waveform window closed: the run halts.
    void RemoveRawDoc() override;
    // The FFT and impulse-response files of the raw file count among the companions written.
    void DataFileWritten(const std::string& path) override;
    // A probe of the view: passed to the waveform document of the top-level schematic (a
    // sub-sheet's probes plot in its top's window); nothing while none is open.
    void Xprobe(const std::string& expression, ProbeTrace trace) override;
    void DismissibleAlert(const std::string& text);
    // The question asked when a run marker stood beside the sheet as it was opened.
    void AskToRunFromMarker();

    void MarchInit(WindowsMessage* message) override;
    void MarchUpdate(WindowsMessage* message) override;
    void DotStepUpdate(WindowsMessage* message) override;
    void UpdateFastAccessStatus(WindowsMessage* message) override;
    void WarnMissingModel(WindowsMessage* message) override;
    void WarnUsingTempVar(WindowsMessage* message) override;
    void UpdateStatusBar() override;
    LRESULT ReceiveMessage(int code, WPARAM wParam, LPARAM lParam) override;
    void OnSpiceDone() override;

    // Window parts (public for the tests that drive the window).
    DocumentWindow* m_window = nullptr;
    QToolButton *m_runButton = nullptr, *m_stopButton = nullptr, *m_toolsButton = nullptr;
    QLineEdit* m_searchField = nullptr;
    QLabel* m_statusText = nullptr;
    QMenu* m_contextMenu = nullptr;
    QMenu* m_netMenu = nullptr;
    SchematicDocView* m_view = nullptr;

    sSchematic* m_schematic = nullptr;  // owned
    FILE* m_logFilePtr = nullptr;
    int m_NetlistError = 0;
    std::string m_netlist, m_logFile, m_bomFile, m_effFile, m_rawFile, m_dotOpRawFile;
    std::string m_netlistFormer, m_rawFileFormer, m_dotOpRawFileFormer, m_logFileFormer;
    // The sheet's place in a hierarchy (top-level directory and schematic, instance, name
    // prefix, block symbol; all empty but the directory for a top-level sheet) and its
    // operating-point data.
    SchHierarchy m_hierarchy;
    double m_MaxTranSimTime = 0;
    WindowsMessage* m_msg = nullptr;
    ::WarnMissingModel* m_theWarnMissingModel = nullptr;
    ::WarnUsingTempVar* m_theWarnUsingTempVar = nullptr;
    ::DismissibleAlert* m_theDismissibleAlert = nullptr;
    ConfirmEditsSheet* m_theAskToRun = nullptr;
    std::string m_alertMsg;
    bool m_Iclosed = false;
    bool m_RunSimulation = false;
    // Companion files this document wrote in this session: closing deletes only these.
    std::set<std::string> m_written;
    // Every text the status bar showed, in order.
    std::vector<std::string> m_statusHistory;

private:
    void InstallViewHooks();
    void AddEditingCommands(QMenu* edit);
    void UpdateViewPaths();
    // Opens (or brings up) the schematic of a block as the sheet of the instance.
    void DescendInto(const sComp* comp, const std::string& path, const std::string& instance);
    void WriteReport(char** lines, const std::string& path);
    void OpenCompanion(const std::string& path, const char* type);
    void DeleteCompanion(const std::string& path);
    // The FFT and impulse-response files made of a raw file, when this document's window wrote
    // them: their windows close and the files go.
    void DeleteToolFiles(const std::string& rawFile);
};

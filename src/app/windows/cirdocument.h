// The netlist document: a text editor with SPICE colouring and an incremental search, that
// runs its text through the simulation server and answers the simulator's requests.
#pragma once

#include "app/simserver.h"
#include "app/windows/rawdocument.h"
#include "documents/netlisttext.h"
#include "foundation/dstring.h"
#include "platform/document.h"

#include <cstdio>
#include <string>
#include <vector>

class DocumentWindow;
class DismissibleAlert;
class WarnMissingModel;
class WarnUsingTempVar;
class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QKeyEvent;
class NetlistHighlighter;

class CIRdocument : public Document, public SpiceOwner, public WaveformCircuit {
public:
    CIRdocument();
    ~CIRdocument() override;

    const char* typeName() const override { return "CIRdocument"; }
    bool readFromFile(const std::string& path, std::string* error) override;
    std::string writeToFile(const std::string& path) override;
    void makeWindow() override;
    QWidget* window() const override;
    bool isDocumentEdited() const override { return m_isModified; }
    void ConfigureToolBar(bool idle) override;
    void UpdateColors() override;
    void ReloadFile() override;
    bool saveDocumentAs() override;
    void close() override;

    void ComputeFileNames(const std::string& path);
    void RunSimulation();
    // The longest path the simulator takes (its 1024-character buffers).
    static constexpr size_t kMaxRunPath = 1023;  // as ::kMaxRunPath (simrun.h)
    // True when the netlist and its .raw and .log paths fit the simulator; otherwise (and
    // always when refused is set: RunSpice refused them) an alert says why the run cannot be.
    bool RunnablePath(bool refused = false);
    void OnTimer();
    void HaltSimulation();
    // The waveform window closed: a run of this netlist stops.
    void RemoveRawDoc() override;
    void VisibleTraces();
    void OpenLogFile();
    void OpenIncLibFile();
    bool IncLibFile(std::string* name);
    void CreateSymbol();
    void GenerateExpandedListing();
    void SetNoRun();
    void DismissibleAlert();
    void SetStatusBar(const std::string& text);
    bool LoadUpRawFile();
    void OnFind();
    void SelectAll();
    void OnSearchField();
    void ActiveLine();
    void endLineEditor(int returnCode);
    // The simulation command and .step editors on the line of the caret; the menu items are
    // enabled on a line of their kind or a blank one.
    void OnEditSimulationCommand();
    void OnEditDotStep();
    static bool LineEditorFits(bool step, const std::string& line);
    void validateMenus();

    // Requests of the simulator.
    void MarchInit(WindowsMessage* message) override;
    void MarchUpdate(WindowsMessage* message) override;
    void WarnMissingModel(WindowsMessage* message) override;
    void WarnUsingTempVar(WindowsMessage* message) override;
    void UpdateStatusBar() override;
    void DotStepUpdate(WindowsMessage* message) override;
    void UpdateFastAccessStatus(WindowsMessage* message) override;
    LRESULT ReceiveMessage(int code, WPARAM wParam, LPARAM lParam) override;
    void OnSpiceDone() override;

    // Window parts (public for the tests that drive the window).
    DocumentWindow* m_window = nullptr;
    QToolButton *m_runButton = nullptr, *m_stopButton = nullptr, *m_toolsButton = nullptr;
    QLineEdit* m_searchField = nullptr;
    QLabel* m_statusText = nullptr;
    QPlainTextEdit* m_textView = nullptr;
    NetlistHighlighter* m_highlighter = nullptr;
    std::vector<QAction*> m_actions;

    std::string m_fileData;
    bool m_haveFileData = false;
    bool m_amRunningSPICE = false;
    bool m_NoRun = false;
    bool m_Iclosed = false;
    bool m_isModified = false;
    bool m_loadingText = false;
    std::string m_rawFile, m_logFile, m_rawFileFormer, m_logFileFormer;
    FILE* m_logFilePtr = nullptr;
    DString m_alertMsg;
    WindowsMessage* m_msg = nullptr;
    ::DismissibleAlert* m_theDismissibleAlert = nullptr;
    ::WarnMissingModel* m_theWarnMissingModel = nullptr;
    ::WarnUsingTempVar* m_theWarnUsingTempVar = nullptr;
    DString m_origActiveLine, m_activeLine;
    size_t m_activeStart = 0, m_activeEnd = 0;
    TextSearch m_search;
    double m_MaxTranSimTime = 0;
    // Every text the status bar showed, in order (what a person watching would have seen).
    std::vector<std::string> m_statusHistory;

private:
    void LoadText(std::string bytes);
    bool KeyDown(QKeyEvent* event);
};

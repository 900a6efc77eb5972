// The log document: a text file shown read-only (a run's log, a bill of materials, an
// efficiency report), reloaded after each run, with an incremental search and printing.
#pragma once

#include "documents/netlisttext.h"
#include "platform/document.h"

#include <string>

class DocumentWindow;
class QLineEdit;
class QPlainTextEdit;

class LOGdocument : public Document {
public:
    const char* typeName() const override { return "LOGdocument"; }
    bool readFromFile(const std::string& path, std::string* error) override;
    std::string writeToFile(const std::string& path) override;
    void makeWindow() override;
    QWidget* window() const override;
    void ReloadFile() override;
    // Saving a read-only text writes nothing.
    bool saveDocument() override { return true; }

    void OnSearchField();
    void OnFind();
    // Writes the stepped measurement results of the log as a waveform data file (the log's
    // path followed by ".raw") and opens it in the waveform viewer.
    void OnPlotLogData();
    void endAskIfCombineComplexData(int returnCode);
    void LoadRawFile(const std::string& path);

    DocumentWindow* m_window = nullptr;
    QLineEdit* m_searchField = nullptr;
    QPlainTextEdit* m_textView = nullptr;
    TextSearch m_search;
    std::string m_fileData;  // the normalised text as read, kept for plotting its measurements
    class Sheet* m_theAskIfCombineComplexData = nullptr;
    struct sLogFile* m_LogFile = nullptr;  // the parsed log while the question is open
    std::string m_outfile;
    ~LOGdocument() override;

private:
    void Show();
};

// The waveform document of the windowed program: a data file (.raw, .fft, .imp) opened in a
// window with its plot view and a status line. The data file is never written; saving stores
// the plot settings.
#pragma once

#include "platform/document.h"
#include "viewer/probesink.h"
#include "viewer/waveformdoc.h"

#include <memory>
#include <string>

class DocumentWindow;
class PlotDialogs;
class PlotWidget;
class QLabel;

class RAWdocument : public Document {
public:
    RAWdocument();
    ~RAWdocument() override;
    const char* typeName() const override { return "RAWdocument"; }
    bool readFromFile(const std::string& path, std::string* error) override;
    std::string writeToFile(const std::string& path) override;
    void makeWindow() override;
    QWidget* window() const override;
    void ClearGUIpauses() override { m_doc.m_view.ClearGUIpauses(); }
    void ReloadFile() override;
    void close() override;

    void SetStatusBar(const char* text);
    bool saveDocumentAs() override;
    // The plot as last drawn (without cursors) on the clipboard.
    void PasteBitmapToPasteboard();

    WaveformDocument m_doc;
    // Where the schematic of the run sends its probes.
    WaveformProbeSink m_probeSink{m_doc.m_view};
    // The plot's dialogs, its right click and context menu.
    std::unique_ptr<PlotDialogs> m_dialogs;
    DocumentWindow* m_window = nullptr;
    PlotWidget* m_plot = nullptr;
    QLabel* m_statusText = nullptr;
    class QToolButton *m_ZoomToFitButton = nullptr, *m_ZoomVerticalToFitButton = nullptr,
                      *m_AddTracesButton = nullptr, *m_toolsButton = nullptr;
};

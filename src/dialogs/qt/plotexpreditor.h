// The plot expression editor: the expression and the colour of one trace. Its text is a
// multi-line field in which Return accepts and Escape cancels.
#pragma once

#include <QPlainTextEdit>

#include <functional>
#include <string>

#include "dialogs/qt/plotdlgbase.h"

class CRawSimDataSet;
class QComboBox;

// A text view whose Return (or line feed) and Escape go to its owner.
class QZtextView : public QPlainTextEdit {
public:
    std::function<void()> m_onOK, m_onCancel;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class PlotExpressionEditor : public PlotSheet {
public:
    explicit PlotExpressionEditor(QWidget* owner);
    CRawSimDataSet** m_rawSimData = nullptr;  // the document's data-set reference
    std::string m_expression;
    int m_paneIdx = 0, m_traceIdx = 0;
    uint32_t m_color = 0;

    void UpdateGUIfromData();
    void OnOK();
    void OnCancel() { endSheet(0); }

    QZtextView* m_textView;
    QComboBox* m_popUp;
};

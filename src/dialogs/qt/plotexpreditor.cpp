/*
 * Edits a plot expression and its trace colour, checking the expression against the simulation
 * data when there is any. UpdateGUIfromData loads m_expression and m_color into the controls; OnOK
 * strips white space, compiles, and either ends the sheet or reports the error and leaves the text
 * open for correction. The text view routes Return and Escape to the same handlers as the buttons.
 */
#include "dialogs/qt/plotexpreditor.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <cstdlib>

#include "dialogs/qt/plotdlgbase.h"
#include "foundation/dstring.h"
#include "platform/alerts.h"
#include "waveform/cplxexpr.h"
#include "waveform/plotdefs.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

void QZtextView::keyPressEvent(QKeyEvent* event) {
    const QString chars = event->text();
    if (chars.size() != 1) {
        // Keys without a character (arrows, modifiers) move and select as usual.
        if (chars.isEmpty()) QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const ushort c = chars.at(0).unicode();
    // Return is taken as OK and never reaches the text, so typing it cannot add a line break.
    if (c == 13 || c == 10) {
        if (m_onOK) m_onOK();
    } else if (c == 27) {
        if (m_onCancel) m_onCancel();
    } else {
        QPlainTextEdit::keyPressEvent(event);
    }
}

PlotExpressionEditor::PlotExpressionEditor(QWidget* owner) : PlotSheet(owner, "PlotExpressionEditor") {
    setWindowTitle("Expression Editor");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Enter an algebraic expression to plot:"));
    m_textView = new QZtextView;
    m_textView->setObjectName("expression");
    m_textView->setMinimumSize(420, 90);
    layout->addWidget(m_textView, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Color:"));
    m_popUp = new QComboBox;
    m_popUp->setObjectName("color");
    m_popUp->addItem("Default");
    row->addWidget(m_popUp);
    row->addStretch();
    AddSheetButton(row, "Cancel", [this] { OnCancel(); });
    m_OKbutton = AddSheetButton(row, "OK", [this] { OnOK(); });
    layout->addLayout(row);
    m_textView->m_onOK = [this] { OnOK(); };
    m_textView->m_onCancel = [this] { OnCancel(); };
    setMinimumSize(sizeHint());
}

void PlotExpressionEditor::UpdateGUIfromData() {
    // Items 1 to 12: the trace colours, entries 2 to 13 of the colour table.
    FillColorPopUp(m_popUp, 1, 2, 12);
    m_textView->setPlainText(QString::fromLatin1(m_expression.c_str()));
    // A stored colour is one above its item index, and 0 and 1 both show Default: 3 selects item
    // 2, whose swatch is Color[3]. Larger values stop at the last item.
    m_popUp->setCurrentIndex(m_color ? std::min(int(m_color & 0xFFFF) - 1, m_popUp->count() - 1) : 0);
    m_textView->setFocus();
}

void PlotExpressionEditor::OnOK() {
    const std::string text = m_textView->toPlainText().toLatin1().toStdString();
    std::string cleaned;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') cleaned += c;
    m_expression = cleaned;
    // Read through a second pointer, so the data set current at this moment is used. Without one,
    // err stays null and the text is accepted uncompiled.
    CRawSimDataSet* data = m_rawSimData ? *m_rawSimData : nullptr;
    char* err = nullptr;
    if (data && data->IsComplex()) {
        CCplxExpression expr;
        err = expr.Compile(cleaned.c_str(), data, false);
    } else if (data) {
        CRealExpression expr;
        err = expr.Compile(cleaned.c_str(), data, data->IsQuadratic(), data->IsNoiseAnal(), false);
    }
    if (!err) {
        m_color = uint32_t(m_popUp->currentIndex() + 1);
        endSheet(1);
        return;
    }
    m_textView->setPlainText(QString::fromLatin1(cleaned.c_str()));
    if (Pserver.m_error && *Pserver.m_error) {
        // The alert comes first because its text is read from Pserver, whose database is then
        // opened again.
        ShowAlert(Formatted("Error in Plot.defs file:\n\n%s", Pserver.m_error).c_str());
        Pserver.OpenDatabase();
        std::free(err);
        OnCancel();
        return;
    }
    DismissibleAlert(err);
    // The error string from Compile is released here with free; DismissibleAlert has already made
    // its own copy.
    std::free(err);
}

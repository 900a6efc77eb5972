// What the viewer's dialogs share: a sheet with its message sheet and the pointer moved onto
// its OK button once per opening, the Omega sign for "ohm" in the unit fields, and the colour
// pop-ups of the waveform colour table.
#pragma once

#include <functional>
#include <string>

#include "platform/sheet.h"

class QBoxLayout;
class QComboBox;
class QLineEdit;
class QPushButton;
class QString;

// The text with every "ohm" (any case) as the Omega sign; null gives "".
QString OmegaText(const char* text);
// Shows the text in the field through OmegaText.
void OmegaWriteString(QLineEdit* field, const char* text);
// A text back in 8-bit form, the Omega sign read as "Ohm".
std::string FromOmega(const QString& text);
std::string FieldText(const QLineEdit* field);
bool ContainsOhm(const QString& text);
// Rewrites a field whose text contains "ohm" so that the Omega sign shows while typing.
void ShowOmegaWhileTyping(QLineEdit* field);

// Sets count items from item `from` on: swatches of the waveform colours Color[first] onwards.
void FillColorPopUp(QComboBox* popup, int from, int first, int count);

QPushButton* AddSheetButton(QBoxLayout* row, const char* title, std::function<void()> action);

class PlotSheet : public Sheet {
public:
    PlotSheet(QWidget* owner, const char* name);
    // Shows the message in a message sheet over this dialog, which stays open; with an alert
    // hook installed the hook receives it instead.
    void DismissibleAlert(const std::string& msg);
    bool m_mouseAutoPositioned = false;
    std::string m_alertMsg;  // the last message shown
    QPushButton* m_OKbutton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Sheet* m_theDismissibleAlert = nullptr;
    class QLabel* m_alertText = nullptr;
};

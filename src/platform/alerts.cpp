/*
 * Shows alerts, the save question and the beep, each through a replaceable hook that is looked up
 * at the moment of use. Program messages arrive at ShowAlert once it is the message handler, and
 * go on to the alert hook or to a modal box. The hooks are process-wide, so one that is set stays
 * in force until it is replaced by a null one.
 */
#include "platform/alerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>


namespace {

// The hook is made on the first call, so it can be set even while other files' globals are still
// being initialised.
std::function<void(const std::string&)>& AlertHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}
std::function<SaveAnswer(const std::string&)>& QuestionHook() {
    static std::function<SaveAnswer(const std::string&)> hook;
    return hook;
}
std::function<void()>& BeepHookFn() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void SetAlertHook(std::function<void(const std::string&)> hook) {
    AlertHook() = std::move(hook);
    // The messages reach the hook through the alert.
    if (AlertHook()) InstallAlertHandler();
}
void SetSaveQuestionHook(std::function<SaveAnswer(const std::string&)> hook) {
    QuestionHook() = std::move(hook);
}
void SetBeepHook(std::function<void()> hook) { BeepHookFn() = std::move(hook); }

void ShowAlert(const char* text) {
    if (!text || !*text) return;
    if (AlertHook()) {
        AlertHook()(text);
        return;
    }
    // Each byte of the text is one Latin-1 character: byte 0xB5 shows as the micro sign.
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                    QString::fromLatin1(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void InstallAlertHandler() { SetMessageHandler(ShowAlert); }

SaveAnswer AskSaveChanges(const std::string& documentName) {
    if (QuestionHook()) return QuestionHook()(documentName);
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                    QString("Do you want to save the changes you made in the document \"%1\"?")
                        .arg(QString::fromLatin1(documentName.c_str())),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box.setInformativeText("Your changes will be lost if you don't save them.");
    box.button(QMessageBox::Discard)->setText("Don't Save");
    box.setDefaultButton(QMessageBox::Save);
    box.setWindowModality(Qt::ApplicationModal);
    // Any result other than Save or Discard counts as Cancel, so dismissing the box never loses
    // changes.
    switch (box.exec()) {
        case QMessageBox::Save: return SaveAnswer::kSave;
        case QMessageBox::Discard: return SaveAnswer::kDontSave;
        default: return SaveAnswer::kCancel;
    }
}

void Beep() {
    if (BeepHookFn()) {
        BeepHookFn()();
        return;
    }
    QApplication::beep();
}

bool AlertsHooked() { return bool(AlertHook()); }

void NoteAlert(const std::string& text) {
    if (AlertHook()) AlertHook()(text);
}

// Application-modal alerts, the question of closing an edited document, and the beep.
//
// Tests and programs without a person at the screen install hooks: an alert hook receives the
// text instead of a window; a question hook answers instead of the user.
#pragma once

#include <functional>
#include <string>

// vMessageBox and vMessageBox1 (schematic/messages.h) hand their text to the message
// handler; the windowed program installs the alert as that handler at start-up.
#include "schematic/messages.h"

// Shows the text in an application-modal alert (the alert hook receives it instead when one
// is installed); returns when it is closed. A null or empty text shows nothing.
void ShowAlert(const char* text);
// Makes ShowAlert the handler of vMessageBox and vMessageBox1 (SetAlertHook does it too).
void InstallAlertHandler();

// The answer to "save the changes before closing?".
enum class SaveAnswer { kSave, kDontSave, kCancel };
// Asks whether the changes of the named document are to be saved before it closes.
SaveAnswer AskSaveChanges(const std::string& documentName);

// The system beep.
void Beep();

// Hooks (null: the real windows). The alert hook receives every alert text; the question hook
// gets the document name and answers.
void SetAlertHook(std::function<void(const std::string&)> hook);
void SetSaveQuestionHook(std::function<SaveAnswer(const std::string&)> hook);
void SetBeepHook(std::function<void()> hook);

// True while an alert hook is installed: sheets that only show a message then hand their
// text to it instead of showing themselves.
bool AlertsHooked();
void NoteAlert(const std::string& text);

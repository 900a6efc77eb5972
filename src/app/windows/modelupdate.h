// The model-library update that follows a software update: a small window whose status line
// reports the update while it runs on a thread of its own.
#pragma once

#include <functional>
#include <string>

class QWidget;

// Starts the update unless one is running; quitAfter ends the program when it is done. done,
// when given, gets the last status text on the main thread.
void StartModelLibraryUpdate(bool quitAfter,
                             std::function<void(const std::string&)> done = nullptr);
// The window of the update (made on first use).
QWidget* ModelUpdateWindow();
// The status line's text.
std::string ModelUpdateStatus();
// True while an update runs.
bool ModelUpdateRunning();

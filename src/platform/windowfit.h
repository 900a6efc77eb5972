// Windows shown whole: a window opens at least as wide as the window manager's title bar needs
// for its title, and the detail columns of the file panels are as wide as what they show.
#pragma once

class QWidget;

// From now on every window of the program is fitted so as it is first shown.
void FitWindowsAsTheyShow();

// Fits one window now (what FitWindowsAsTheyShow does as a window shows): wider when its
// title does not fit the title bar and its maximum width allows; a file panel's size, type
// and date columns as wide as their texts.
void FitWindow(QWidget* window);

// The width a window needs for its title in the title bar: the title as the window system
// shows it (after it the program's name) and the bar's buttons.
int TitleBarWidth(const QWidget* window);

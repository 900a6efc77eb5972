// Windows shown whole: a window is at least as wide as the window manager's title bar needs
// for its title, as it shows and whenever its title changes; a file panel is as wide as its
// "Look in" box needs for the folder's path, and its detail columns as what they show.
#pragma once

class QWidget;

// From now on every window of the program is fitted as it shows and as its title changes.
void FitWindowsAsTheyShow();

// Fits one window now (what FitWindowsAsTheyShow does as a window shows): wider when its
// title does not fit the title bar and its maximum width allows; a file panel wide enough for
// its folder's path (as the screen allows) and its size, type and date columns as wide as
// their texts.
void FitWindow(QWidget* window);

// The width a window needs for its title in the title bar: the title as the window system
// shows it (after it the program's name) and the bar's buttons.
int TitleBarWidth(const QWidget* window);

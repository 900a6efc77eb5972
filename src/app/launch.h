// Starting the windowed program from the corvena program, which itself needs no window
// system: batch runs never load the GUI libraries.
#pragma once

#include <string>

// A display to open windows on: $DISPLAY, $WAYLAND_DISPLAY, or a Qt platform chosen through
// $QT_QPA_PLATFORM (offscreen, for instance).
bool HaveDisplay();

// The windowed program beside the executable exe ("corvena-windows" in the same folder, or
// in ../lib/corvena/); "" when there is none.
std::string WindowedProgramPath(const std::string& exe);

// Replaces the process by the windowed program with the same arguments. Returns only when
// that is impossible, with the exit status: 1 without a display (after saying so), 2 when the
// windowed program is missing or cannot start.
int LaunchWindowedProgram(int argc, const char* const* argv);

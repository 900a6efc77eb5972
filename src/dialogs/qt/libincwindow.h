// The .lib/.include directive editor as a sheet (see simcmdwindow.h); the file panel starts
// in topDir, the directory of the hierarchy's top-level schematic.
#pragma once

#include "dialogs/qt/simcmdwindow.h"

void OpenLibIncEditor(QWidget* owner, const std::string& line, const std::string& topDir,
                      LineEditorDone done);

// The parameter step editor as a sheet (see simcmdwindow.h).
#pragma once

#include "dialogs/qt/simcmdwindow.h"

void OpenDotStepEditor(QWidget* owner, const std::string& line, LineEditorDone done);

// Software update. On Linux no downloaded program is ever started: the update downloads the
// release archive "CorvenaIV.tar.gz" from the software update server into the user's document
// folder and says where it is; the user installs it in place of the program.
#pragma once

#include "app/libupdate.h"
#include "settings/updateservers.h"  // SoftwareUpdateServer

#include <string>

// Runs the update on the calling thread, reporting through reporter. Returns the path of the
// downloaded archive, or "" after a failure (its message was the last status).
std::string RunSoftwareUpdate(UpdateReporter* reporter);

// Start-up of the corvena program: the command-line flags and the batch run.
#pragma once

#include "settings/modeflags.h"

#include <string>
#include <vector>


// The netlist path without its extension: everything from the last '.' of the file name on
// is removed (a '.' in a folder name is not an extension); a name without '.' is kept whole.
std::string BatchBaseName(const std::string& netlist);

// A simulator entry: SpiceMain or SpiceMainL (spice/spice/spiceentry.h).
using SimulatorEntry = int (*)(int argc, const char* const* argv);

// Runs the netlist in batch mode and returns the process's exit status: the simulator's
// result, or -1 when the log (or the parse-only output) cannot be created. The program runs
// the double-precision simulator; simulate names the one to run.
int RunBatch(int argc, const char* const* argv, int netlistIndex,
             SimulatorEntry simulate = nullptr);

// The positions in argv of the files named on the command line: the arguments that are not
// flags, less the output file that follows -ParseOnly.
std::vector<int> CommandLineFiles(int argc, const char* const* argv);

// name as it stands when it is absolute (or empty, or folder is), else taken in folder.
std::string PathInFolder(const std::string& name, const std::string& folder);

// The command line with every path on it (the files named and the output of -ParseOnly) taken
// in folder: what the program means by them wherever it works later.
std::vector<std::string> CommandLineInFolder(int argc, const char* const* argv,
                                             const std::string& folder);

// The folder the process works in; "" when it cannot be told (it was removed, say).
std::string WorkingFolder();

// The executable's absolute path (/proc/self/exe, else argv0 made absolute).
std::string ExecutablePath(const char* argv0);

// Deletes the leftovers of a software update in the installation folder (missing files are no
// error).
void DeleteUpdateLeftovers();

// Everything start-up does before the windowed program's event loop: the font-width table, the
// machine's memory, the folders and their first-use copies, the flags, and with -b and a
// netlist the batch run. Returns true when the process is to end now with *status (the batch
// run's result); false when the windowed program is to start (the working directory is then
// the document folder).
bool RunStartUp(int argc, const char* const* argv, int* status);

// The whole start-up; returns the process's exit status.
int CorvenaMain(int argc, const char* const* argv);

// Start-up of the corvena program: the command-line flags and the batch run.
#pragma once

#include <string>

// Index of the first argument from 1 on that begins with '-' and whose remainder equals name
// (exactly when caseSensitive, ignoring ASCII case otherwise); 0 when there is none or when
// argc is below 2. A flag's value is the argument after the returned index.
int IsCmdLineFlag(int argc, const char* const* argv, const char* name, bool caseSensitive);

// The netlist path without its extension: everything from the last '.' of the file name on
// is removed (a '.' in a folder name is not an extension); a name without '.' is kept whole.
std::string BatchBaseName(const std::string& netlist);

// Runs the netlist in batch mode and returns the process's exit status: the simulator's
// result, or -1 when the log (or the parse-only output) cannot be created.
int RunBatch(int argc, const char* const* argv, int netlistIndex);

// The whole start-up; returns the process's exit status.
int CorvenaMain(int argc, const char* const* argv);

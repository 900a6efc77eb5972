/*
 * Hands a windowed run over to a separate executable. LaunchWindowedProgram first requires a
 * display, then looks for the program relative to its own path, and finally replaces the process
 * through execv, so its return value matters only on failure.
 */
#include "app/launch.h"

#include "app/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool Set(const char* name) {
    const char* v = getenv(name);
    // A variable set to the empty string counts as unset.
    return v && *v;
}

bool IsExecutable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool HaveDisplay() { return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM"); }

std::string WindowedProgramPath(const std::string& exe) {
    size_t slash = exe.find_last_of('/');
    // "/opt/bin/corvena" gives "/opt/bin"; a bare name without a slash gives ".", the current
    // folder.
    std::string dir = slash == std::string::npos ? "." : exe.substr(0, slash);
    for (const std::string& candidate :
         {dir + "/corvena-windows", dir + "/../lib/corvena/corvena-windows"})
        if (IsExecutable(candidate)) return candidate;
    return "";
}

int LaunchWindowedProgram(int argc, const char* const* argv) {
    if (!HaveDisplay()) {
        fprintf(stderr,
                "corvena: there is no display to open windows on (DISPLAY is not set).\n"
                "Run a netlist without windows:  corvena -b netlist [-ParseOnly output]\n");
        return 1;
    }
    std::string program = WindowedProgramPath(ExecutablePath(argc > 0 ? argv[0] : nullptr));
    if (program.empty()) {
        fprintf(stderr, "corvena: the windowed program (corvena-windows) is not installed.\n");
        return 2;
    }
    std::vector<char*> args;
    args.push_back(const_cast<char*>(program.c_str()));
    for (int i = 1; i < argc; i++) args.push_back(const_cast<char*>(argv[i]));
    // execv finds the end of the argument list by this null pointer.
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    // Reached only when execv failed, since a successful call does not return.
    fprintf(stderr, "corvena: could not start %s: %s\n", program.c_str(), strerror(errno));
    return 2;
}

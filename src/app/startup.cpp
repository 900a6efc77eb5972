#include "app/startup.h"

#include "app/launch.h"
#include "foundation/mainthread.h"
#include "schematic/attrdefs.h"
#include "schematic/netinfo.h"
#include "settings/folders.h"
#include "settings/machine.h"

#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/spiceentry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

// Longest path the simulator and the documents keep (1024-character buffers).
constexpr size_t kMaxPath = 1023;

}  // namespace

std::string BatchBaseName(const std::string& netlist) {
    size_t dot = netlist.find_last_of('.');
    size_t slash = netlist.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return netlist;
    return netlist.substr(0, dot);
}

int RunBatch(int argc, const char* const* argv, int netlistIndex, SimulatorEntry simulate) {
    if (!simulate) simulate = SpiceMain;
    const std::string netlist = argv[netlistIndex];
    const std::string base = BatchBaseName(netlist);
    const std::string rawPath = base + ".raw";
    const std::string logPath = base + ".log";
    if (netlist.size() > kMaxPath || logPath.size() > kMaxPath) {
        fprintf(stderr, "Netlist path too long (at most %zu characters): %s\n", kMaxPath,
                netlist.c_str());
        return -1;
    }
    // A netlist whose name begins with '-' is handed over as "./name", so that the simulator
    // never reads it as one of its options (a netlist named "-o" would otherwise truncate a
    // file named "-r" and run another netlist).
    const std::string simulatorNetlist = netlist[0] == '-' ? "./" + netlist : netlist;
    const char* arguments[4] = {nullptr, simulatorNetlist.c_str(), "-r", rawPath.c_str()};

    BatchMode = 1;
    int result;
    int parseOnly = IsCmdLineFlag(argc, argv, "ParseOnly", false);
    if (parseOnly && parseOnly + 1 < argc) {
        const char* output = argv[parseOnly + 1];
        ParseOnly = 1;
        NetListOnlyLogPath = copy(output);
        LogFilePtr = fopen(output, "w");
        if (!LogFilePtr) {
            fprintf(stderr, "Could not create .sp file: %s\n", output);
            return -1;
        }
        result = simulate(2, arguments);
    } else {
        LogFilePtr = fopen(logPath.c_str(), "w");
        if (!LogFilePtr) {
            fprintf(stderr, "Could not create .log file: %s\n", logPath.c_str());
            return -1;
        }
        result = simulate(4, arguments);
    }
    fclose(LogFilePtr);
    LogFilePtr = nullptr;
    return result;
}

namespace {

bool IsFlag(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

}  // namespace

std::vector<int> CommandLineFiles(int argc, const char* const* argv) {
    std::vector<int> files;
    for (int i = 1; i < argc; i++) {
        if (!argv[i]) continue;
        if (IsFlag(argv[i])) {
            if (strcasecmp(argv[i], "-ParseOnly") == 0) i++;
            continue;
        }
        files.push_back(i);
    }
    return files;
}

std::string PathInFolder(const std::string& name, const std::string& folder) {
    if (name.empty() || name[0] == '/' || folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::vector<std::string> CommandLineInFolder(int argc, const char* const* argv,
                                             const std::string& folder) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; i++) args.push_back(argv[i] ? argv[i] : "");
    for (int i : CommandLineFiles(argc, argv)) args[size_t(i)] = PathInFolder(args[size_t(i)], folder);
    const int parseOnly = IsCmdLineFlag(argc, argv, "ParseOnly", false);
    if (parseOnly && parseOnly + 1 < argc)
        args[size_t(parseOnly + 1)] = PathInFolder(args[size_t(parseOnly + 1)], folder);
    return args;
}

std::string WorkingFolder() {
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    return ec ? std::string() : here.string();
}

std::string ExecutablePath(const char* argv0) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && self.is_absolute()) return self.string();
    std::filesystem::path given = argv0 ? argv0 : "";
    return std::filesystem::absolute(given, ec).string();
}

void DeleteUpdateLeftovers() {
    if (!m_TopDir[0]) return;
    unlink(PathConcatenate(m_TopDir, "/CorvenaAppUpdater", nullptr));
    unlink(PathConcatenate(m_TopDir, "/CorvenaIV.dmg", nullptr));
}

bool RunStartUp(int argc, const char* const* argv, int* status) {
    *status = 0;
    SetMainThread();
    // Files of the program always use '.' as the decimal point.
    ForceCNumericLocale();
    // With the windowed program's measure when it installed one, else the built-in widths.
    RunFontLizard(FontMeasure);
    InitMemoryStatistics();

#ifdef CORVENA_SOURCE_ROOT
    const char* sourceRoot = CORVENA_SOURCE_ROOT;
#else
    const char* sourceRoot = nullptr;
#endif
    SetUpFolders(ExecutablePath(argc > 0 ? argv[0] : nullptr), sourceRoot);

    int batch = IsCmdLineFlag(argc, argv, "b", false);
    // -b suppresses the chooser even when no netlist follows it.
    SymbolFolderChooserWanted = !batch && !DirectoryExists(VRKsymbolPath);
    // The attribute-definition table, before anything reads attribute ids, and the
    // netlister's settings at their defaults.
    LoadDefaultAttributes();
    Check511Registry();

    std::string alert = SetNetlistModes(argc, argv);
    if (!alert.empty()) StartupAlerts.push_back(alert);
    // The ids the program uses by name, once the modes are known.
    LookUpRequiredAttributeIDnumbers();
    if (IsCmdLineFlag(argc, argv, "SOI", false)) MaxMOSFETnodes = 7;

    if (batch && batch + 1 < argc) {
        *status = RunBatch(argc, argv, batch + 1);
        return true;
    }

    MirroredToProjector = FileExists(TildeExpand("~/MIRRORED_TO_PROJECTOR").c_str());
    AuthorRelease = IsCmdLineFlag(argc, argv, "AuthorRelease", true) != 0;
    SoftwareUpdated = IsCmdLineFlag(argc, argv, "SoftwareUpdated", true) != 0;
    if (AuthorRelease || SoftwareUpdated) DeleteUpdateLeftovers();

    // When that fails, relative names resolve against the folder the program was started in.
    std::string work = WorkingDirectoryChoice();
    if (!work.empty() && chdir(work.c_str()) != 0) work.clear();
    return false;
}

int CorvenaMain(int argc, const char* const* argv) {
    // The names on the command line mean files in the folder the program was started in:
    // taken there before start-up moves to the document folder.
    const std::vector<std::string> args = CommandLineInFolder(argc, argv, WorkingFolder());
    int status = 0;
    if (RunStartUp(argc, argv, &status)) return status;

    std::vector<const char*> resolved;
    for (const std::string& a : args) resolved.push_back(a.c_str());
    return LaunchWindowedProgram(argc, resolved.data());
}

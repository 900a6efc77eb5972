// The simulator's entry: run start, arguments, opening the netlist, and the two ways a run
// ends (normally, or through the failure path after an unwind).
#include "spice/precision.h"

#include "spice/spice/spicemain.h"

#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/mt/mtstate.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/reader.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/sparse/spcompile.h"
#include "spice/spice/profiling.h"
#include "spice/spice/runstate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>

namespace SPICE_NS {

namespace {

// What a message that points the user at the interface's error-log window ends with; the
// log line keeps only the text before it.
constexpr const char* kErrorLogMarker = "\nTry menu command View=>SPICE Error Log.";

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The settings that options of the run override for this run only.
struct SavedSettings {
    bool asciiRawFile;
    bool printListing;
};

void RestoreSettings(const SavedSettings& s) {
    AsciiRawFile = s.asciiRawFile;
    PrintListing = s.printListing;
}

// The path with environment variables and a leading '~' expanded (as efopen does), made
// absolute against the present working directory. Empty when it cannot be made.
std::string AbsolutePath(const char* path) {
    const char* expanded = evalEnvironment(path);
    std::string p = expanded ? expanded : "";
    if (!p.empty() && p[0] == '~') {
        const char* home = getenv("HOME");
        std::string h = home ? home : "";
        size_t slash = p.find('/');
        std::string user = p.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        std::string rest = slash == std::string::npos ? "" : p.substr(slash);
        if (user.empty()) {
            p = h + rest;
        } else {
            // "~name" is a sibling of the home directory.
            size_t cut = h.find_last_of('/');
            p = (cut == std::string::npos ? std::string() : h.substr(0, cut)) + "/" + user + rest;
        }
    }
    if (p.empty() || p[0] == '/') return p;
    std::string cwd;
    for (size_t size = 1024; size <= (1u << 20); size *= 2) {
        std::unique_ptr<char[]> buffer(new char[size]);
        if (getcwd(buffer.get(), size)) {
            cwd = buffer.get();
            break;
        }
        if (errno != ERANGE) break;
    }
    if (cwd.empty()) return p;
    if (cwd.back() != '/') cwd += '/';
    return cwd + p;
}

// Resets of the run machinery done at run start and at every exit but the argument errors:
// the worker threads and their slots, the self-tuning of the threaded passes, the compiled
// matrix code and the leakage paths.
void ResetRunMachinery() {
    ClearGrandThreadState();
    ClearMatrixObjectCode();
    InitializeLeakagePaths(0);
}

// Run start, before anything can fail.
void StartRun() {
    ResetRunMachinery();
    CompileMatrix1 = UICompileMatrix;
    CompileMatrix2 = UICompileMatrix;
    Nthreads = UI_Nthreads;
    SetThreadCount();
    ResetRunGlobals();
}

// Clears what a run start made but before the run has started to work (argument errors).
void AbandonRun(const SavedSettings& saved) {
    ClearJmpBuf();
    dummyMatrixElement = nullptr;
    RestoreSettings(saved);
}

// Writes the run's fatal-error line to the caller's log stream.
void LogFatalError() {
    if (!LogFilePtr || !SpiceErrMessage[0]) return;
    if (const char* marker = strstr(SpiceErrMessage, kErrorLogMarker)) {
        fputs("Fatal Error: ", LogFilePtr);
        fwrite(SpiceErrMessage, 1, size_t(marker - SpiceErrMessage), LogFilePtr);
        fputc('\n', LogFilePtr);
    } else {
        fprintf(LogFilePtr, "Fatal Error: %s\n", SpiceErrMessage);
    }
    fflush(LogFilePtr);
}

// The failure path: entered after any unwind.
void FailRun() {
    if (rawfileFp) {
        fclose(rawfileFp);
        rawfileFp = nullptr;
    }
    FreeCurrentCircuit();
    FreeTrash();
    // A raw file that was created but never written is not a result.
    if (FileIsEmpty(ft_rawfile)) unlink(ft_rawfile);
    LogFatalError();
    NdotSteps = 0;
    free(Flatnetlist);
    Flatnetlist = nullptr;
    ClearJmpBuf();
}

// The end of a run that did not unwind.
void EndRun() {
    NdotSteps = 0;
    ClearJmpBuf();
    free(TheNetlistDir);
    TheNetlistDir = nullptr;
}

// Reads the arguments. Returns 0 with the netlist argument in *netlist, or 1 after an
// argument error (logged); raises the internal errors 151 and 152.
int ReadArguments(int argc, const char* const* argv, const char** netlist) {
    *netlist = nullptr;
    int candidates = 0;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!arg) continue;
        if (arg[0] != '-') {
            if (candidates++ == 0) *netlist = arg;
            continue;
        }
        switch (tolower(static_cast<unsigned char>(arg[1]))) {
            case 'a':
                AsciiRawFile = true;
                break;
            case 'b':
                AsciiRawFile = false;
                break;
            case 'o': {
                if (i + 1 >= argc || !argv[i + 1]) {
                    SpiceLog("bad options\n");
                    return 1;
                }
                const char* path = argv[++i];
                FILE* f = fopen(path, "w");
                if (!f) {
                    fprintf(stderr, "%s: %s\n", path, strerror(errno));
                    return 1;
                }
                fflush(stdout);
                dup2(fileno(f), STDOUT_FILENO);
                fclose(f);
                break;
            }
            case 'r': {
                if (i + 1 >= argc || !argv[i + 1]) {
                    SpiceInternalError(151);  // does not return: the run is armed
                    return 1;
                }
                const char* path = argv[++i];
                if (strlen(path) >= sizeof ft_rawfile)
                    SpiceError("The raw file path is longer than %d characters: \"%.200s...\"",
                               int(sizeof ft_rawfile - 1), path);
                snprintf(ft_rawfile, sizeof ft_rawfile, "%s", path);
                break;
            }
            case 'q':
                cp_out = nullptr;
                PrintListing = false;
                break;
            default:
                SpiceLog("Error: bad option %s\n", arg);
                return 1;
        }
    }
    if (argc < 2 || candidates != 1) {
        SpiceInternalError(152);  // does not return: the run is armed
        return 1;
    }
    return 0;
}

// Everything after the netlist has been opened: reading the deck and the steps.
void RunNetlist(FilePtr netlist, const char* path, const char* absolutePath) {
    if (FileIsEmpty(absolutePath)) SpiceError("Empty netlist file: \"%s\"", path);
    netlist.reset();
    SpiceError("Netlist reading is not available in this build.");
}

}  // namespace

int SpiceMain(int argc, const char* const* argv) {
    SavedSettings saved{AsciiRawFile, PrintListing};
    StartRun();
    ArmJmpBuf();

    int result = 0;
    try {
        std::this_thread::yield();
        TimeNow(&timebegin);

        const char* netlist = nullptr;
        if (ReadArguments(argc, argv, &netlist) != 0) {
            AbandonRun(saved);
            return 1;
        }

        // The working directory changes to the netlist's folder below, so the netlist and the
        // raw file are named by absolute paths from here on.
        std::string absoluteNetlist = AbsolutePath(netlist);
        std::string absoluteRaw = AbsolutePath(ft_rawfile);
        if (absoluteRaw.size() >= sizeof ft_rawfile)
            SpiceError("The raw file path is longer than %d characters: \"%.200s...\"",
                       int(sizeof ft_rawfile - 1), absoluteRaw.c_str());
        snprintf(ft_rawfile, sizeof ft_rawfile, "%s", absoluteRaw.c_str());

        SetTheNetlistDir(absoluteNetlist.c_str());
        FilePtr file(absoluteNetlist.empty() ? nullptr : fopen(absoluteNetlist.c_str(), "rb"));
        if (!file) SpiceError("SPICE could not open file %s", netlist);

        RunNetlist(std::move(file), netlist, absoluteNetlist.c_str());
        EndRun();
    } catch (const SpiceUnwind&) {
        FailRun();
        result = -1;
    } catch (const std::exception& e) {
        // Not an error path of the simulator: report it like one rather than end the process.
        snprintf(SpiceErrMessage, sizeof SpiceErrMessage, "Unexpected failure: %s", e.what());
        FailRun();
        result = -1;
    }

    ResetRunMachinery();
    dummyMatrixElement = nullptr;
    RestoreSettings(saved);
    return result;
}

void SetTheNetlistDir(const char* path) {
    free(TheNetlistDir);
    TheNetlistDir = nullptr;
    if (!path) return;
    const char* separator = nullptr;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') separator = p;
    if (!separator) return;
    size_t length = size_t(separator - path);
    TheNetlistDir = static_cast<char*>(tmalloc(length + 1));
    memcpy(TheNetlistDir, path, length);
    TheNetlistDir[length] = '\0';
    // A folder that cannot be entered leaves the working directory as it is; the netlist is
    // opened by its absolute path either way.
    if (length) {
        int ignored = chdir(TheNetlistDir);
        (void)ignored;
    }
}

bool FileIsEmpty(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && st.st_size == 0;
}

char* ParamLine(const char* name, Real value) {
    size_t size = strlen(name) + 64;
    char* text = static_cast<char*>(tmalloc(size));
    ScopedCNumericLocale c;
    if constexpr (Build::kExtended)
        snprintf(text, size, ".param %s=%.22Lg", name, static_cast<long double>(value));
    else
        snprintf(text, size, ".param %s=%.22g", name, static_cast<double>(value));
    return text;
}

bool ThereIsADotMeasureStatement(const sCard* deck) {
    if (!deck) return false;
    for (const sCard* card = deck->nextcard; card; card = card->nextcard)
        if (ciprefix(".meas", card->line)) return true;
    return false;
}

void ClearGrandThreadState() {
    CreateThreadState(0);
    ClearProfilingState();
}

const char* CircuitTitle() {
    if (!ft_curckt || !ft_curckt->ci_deck || !ft_curckt->ci_deck->line) return "";
    return ft_curckt->ci_deck->line;
}

}  // namespace SPICE_NS

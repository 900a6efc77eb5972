// The simulator's entry: run start, arguments, opening the netlist, reading the deck, the
// step loop (parameters, subcircuit expansion, parsing, output requests, the listings and the
// analyses of each step), and the two ways a run ends (normally, or through the failure path
// after an unwind).
#include "spice/precision.h"

#include "spice/spice/spicemain.h"

#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/stepdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/fte/inpdeck.h"
#include "spice/fte/param.h"
#include "spice/fte/paramstep.h"
#include "spice/fte/save.h"
#include "spice/inp/inp2.h"
#include "spice/inp/inpdot.h"
#include "spice/inp/inpmod.h"
#include "spice/inp/inppas.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/deck/decktext.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/shared/reader/reader.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/sparse/spcompile.h"
#include "spice/spice/profiling.h"
#include "spice/ckt/devfamily.h"
#include "spice/ckt/netan.h"
#include "spice/ckt/steadystate.h"
#include "spice/dev/devsup/mt.h"
#include "spice/fte/dosim.h"
#include "spice/fte/power.h"
#include "spice/fte/runsum.h"
#include "spice/fte/subckt.h"
#include "spice/fte/wavefile.h"
#include "spice/inp/inpptree.h"
#include "spice/spice/runstate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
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

// The path a file is opened by (environment variables and a leading '~' expanded unless the
// path exists as written, as efopen does), made absolute against the present working
// directory. Empty when it cannot be made.
std::string AbsolutePath(const char* path, bool making) {
    std::string p = OpenedPath(path, making);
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
    RunMemoryLeft = 0;
    ResetRunMachinery();
    CompileMatrix1 = UICompileMatrix;
    CompileMatrix2 = UICompileMatrix;
    Nthreads = UI_Nthreads;
    SetThreadCount();
    ResetRunGlobals();
    ResetRepeatedWarnings();
}

// Clears what a run start made but before the run has started to work (argument errors).
void AbandonRun(const SavedSettings& saved) {
    ClearJmpBuf();
    dummyMatrixElement = nullptr;
    RestoreSettings(saved);
    cp_out = nullptr;  // the caller's stream, which it may close once the run returns
}

// Writes the run's fatal-error line to the caller's log stream. The line is the log's last:
// a message of several lines is written on one, each line break with the blanks after it
// written as one blank (the interface shows the message as it is).
void LogFatalError() {
    if (!LogFilePtr || !SpiceErrMessage[0]) return;
    const char* end = strstr(SpiceErrMessage, kErrorLogMarker);
    if (!end) end = SpiceErrMessage + strlen(SpiceErrMessage);
    while (end > SpiceErrMessage && (end[-1] == '\n' || end[-1] == '\r')) end--;
    fputs("Fatal Error: ", LogFilePtr);
    for (const char* p = SpiceErrMessage; p < end;) {
        if (*p == '\n' || *p == '\r') {
            while (p < end && (*p == '\n' || *p == '\r' || *p == ' ' || *p == '\t')) p++;
            fputc(' ', LogFilePtr);
            continue;
        }
        fputc(*p++, LogFilePtr);
    }
    fputc('\n', LogFilePtr);
    fflush(LogFilePtr);
}

// The decks of the run and the pieces of the step in hand, held here until their owner (the
// current circuit, or the end of the run) takes them, so that the failure path can free
// whatever an unwind left behind.
struct RunDecks {
    // As read; the run's own throughout a stepped run.
    sCard* deck = nullptr;
    sCard* params = nullptr;
    sCard* funcs = nullptr;
    // The step's working decks (the decks as read when not stepped) and the pieces cut out.
    sCard* stepDeck = nullptr;
    sCard* stepParams = nullptr;
    sCard* stepFuncs = nullptr;
    sCard* options = nullptr;
    sWordlist* commands = nullptr;
    char* title = nullptr;

    void FreeStep() {
        if (stepDeck == deck) deck = nullptr;
        if (stepParams == params) params = nullptr;
        if (stepFuncs == funcs) funcs = nullptr;
        DestroyDeck(stepDeck);
        DestroyDeck(stepParams);
        DestroyDeck(stepFuncs);
        DestroyDeck(options);
        wl_free(commands);
        free(title);
        stepDeck = stepParams = stepFuncs = options = nullptr;
        commands = nullptr;
        title = nullptr;
    }
    void FreeAll() {
        FreeStep();
        DestroyDeck(deck);
        DestroyDeck(params);
        DestroyDeck(funcs);
        deck = params = funcs = nullptr;
    }
};
RunDecks Decks;

// The step record with everything it owns.
void FreeStepRecord() {
    FreeSTEP(StepJob);
    StepJob = nullptr;
}

// The per-step records of the output side and of the subcircuit expansion.
void FreeStepRecords() {
    DestroySaves();
    DestroyParseTreeData();
    DestroySubCktXlateInfo();
    DestroyBackAnnoInfo();
}

// The failure path: entered after any unwind.
void FailRun() {
    if (rawfileFp) {
        fclose(rawfileFp);
        rawfileFp = nullptr;
    }
    DestroyGlobalParamTables();
    DEVclearRunState();
    INPkillMods();
    CKTacDump(nullptr, 0.0, nullptr);
    DestroyPowerCalcResults();
    FreeStepRecords();
    FreeCurrentCircuit();
    free(TimeDomainModelUsed);
    TimeDomainModelUsed = nullptr;
    DestroyOutWaveRequests();
    DestroySubs();
    DestroyTopLevelSubcktList();
    FreeFlatnetlist();
    FreeTrash();
    ResetSubcktXlationTable();
    Decks.FreeAll();
    FreeStepRecord();
    // A raw file that was created but never written is not a result.
    if (FileIsEmpty(ft_rawfile)) unlink(ft_rawfile);
    EndRepeatedWarnings();
    LogFatalError();
    NdotSteps = 0;
    ClearJmpBuf();
    ClearStepInfo();
    ClearIgnoredDeviceList();
    DestroyDotNets();
}

// The end of a run that did not unwind.
void EndRun() {
    EndRepeatedWarnings();
    Decks.FreeAll();
    FreeStepRecord();
    free(TimeDomainModelUsed);
    TimeDomainModelUsed = nullptr;
    NdotSteps = 0;
    ClearJmpBuf();
    ClearStepInfo();
    free(TheNetlistDir);
    TheNetlistDir = nullptr;
    DestroyGlobalParamTables();
    DEVclearRunState();
    ClearIgnoredDeviceList();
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
                    // Does not return: the run is armed.
                    SpiceInternalError(Build::ErrorNumber(151, 146));
                    return 1;
                }
                const char* path = argv[++i];
                if (strlen(path) >= sizeof ft_rawfile)
                    SpiceFatal("The raw file path is longer than %d characters: \"%.200s...\"",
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
        // Does not return: the run is armed.
        SpiceInternalError(Build::ErrorNumber(152, 147));
        return 1;
    }
    return 0;
}

// True when the card's first word joins the control list (output and post-processing
// commands that the analyses and the post-processing read from the command list).
bool IsControlCard(const char* text) {
    if (text[0] != '.') return false;  // every control word is a dot card's
    char word[1024];
    size_t n = 0;
    while (n < sizeof word - 1 && text[n] && text[n] != ' ' && text[n] != '\t' &&
           text[n] != '\n' && text[n] != '\r')
        ++n;
    memcpy(word, text, n);
    word[n] = '\0';
    static const char* const kExact[] = {".width", ".plot", ".print", ".save", ".probe",
                                         ".op",    ".tf",   ".nodealias"};
    if (prefix(".wav", word) || ciprefix(".four", word) || ciprefix(".meas", word)) return true;
    for (const char* k : kExact)
        if (strcmp(word, k) == 0) return true;
    return false;
}

// The cards that stay in the deck after joining the control list.
bool StaysInDeck(const char* text) {
    auto is = [text](const char* k) {
        size_t n = strlen(k);
        return strncmp(text, k, n) == 0 &&
               (!text[n] || text[n] == ' ' || text[n] == '\t' || text[n] == '\n' ||
                text[n] == '\r');
    };
    return is(".op") || is(".tf");
}

bool IsBlank(const char* text) {
    for (; text && *text; ++text)
        if (!isspace(static_cast<unsigned char>(*text))) return false;
    return true;
}

// Takes the output and post-processing cards after the title into a command list (the card
// texts in deck order), and drops empty cards.
sWordlist* TakeControlCards(sCard* deck) {
    sWordlist* head = nullptr;
    sWordlist* tail = nullptr;
    auto append = [&](char* text) {
        auto* w = static_cast<sWordlist*>(tmalloc(sizeof(sWordlist)));
        w->wl_word = text;
        w->wl_next = nullptr;
        w->wl_prev = tail;
        (tail ? tail->wl_next : head) = w;
        tail = w;
    };
    sCard* prev = deck;
    for (sCard* card = deck->nextcard; card; card = prev->nextcard) {
        const char* text = card->line ? card->line : "";
        const char* p = text;
        while (*p == ' ' || *p == '\t') ++p;
        bool remove = false;
        if (*p != '*') {
            if (IsBlank(text)) {
                remove = true;
            } else if (IsControlCard(text)) {
                if (StaysInDeck(text)) {
                    append(copy(text));
                } else {
                    append(card->line);
                    card->line = nullptr;
                    remove = true;
                }
            }
        }
        if (remove) {
            prev->nextcard = card->nextcard;
            card->nextcard = nullptr;
            DestroyDeck(card);
        } else {
            prev = card;
        }
    }
    return head;
}

// Frees the resistor and capacitor cards of the current circuit's deck once the circuit is
// built and listed: their instances hold all that the run reads of them, and on a large
// linear circuit their texts are a good part of what the process holds. Cards that carry a
// complaint stay, and so does every other card (models, dot cards, sources).
void DropBuiltElementCards() {
    if (!ft_curckt || !ft_curckt->ci_deck) return;
    sCard* prev = ft_curckt->ci_deck;  // the title card stays
    for (sCard* card = prev->nextcard; card; card = prev->nextcard) {
        const char* p = card->line;
        while (p && (*p == ' ' || *p == '\t')) ++p;
        const char letter = p ? char(std::tolower((unsigned char)*p)) : '\0';
        if ((letter == 'r' || letter == 'c') && !card->error) {
            prev->nextcard = card->nextcard;
            card->nextcard = nullptr;
            DestroyDeck(card);
        } else {
            prev = card;
        }
    }
}

// Writes the deck and the options deck as the parser sees them, then the ".end" line: to
// the stream, or to the log when the stream is null.
void ListDeck(FILE* stream, const char* end) {
    inp_list(stream, ft_curckt->ci_deck);
    inp_list(stream, ft_curckt->ci_options);
    if (stream)
        fputs(end, stream);
    else
        QuietSpiceLog("%s", end);
}

// The parse-only result: the log stream holds the expanded deck and nothing else.
void WriteParseOnlyListing() {
    FILE* stream = cp_out ? cp_out : LogFilePtr;
    if (!stream) return;
    fflush(stream);
    rewind(stream);
    ListDeck(stream, ".end\n");
    fflush(stream);
    // Anything written before (nothing, normally) must not trail the listing.
    long end = ftell(stream);
    if (end >= 0) {
        int ignored = ftruncate(fileno(stream), off_t(end));
        (void)ignored;
    }
}

void WriteFlatNetlist() {
    FILE* f = efopen(Flatnetlist, "w");
    if (f) {
        ListDeck(f, ".end\n");
        fclose(f);
    } else {
        SpiceLog("Couldn't open file \"%s\" for flat netlist.\n", Flatnetlist);
    }
    FreeFlatnetlist();
}

// The step state of the present step, before the sweeps advance.
uint32_t StepStateOfThisStep() {
    if (NdotSteps == 0) return 0;
    uint32_t state = kStepStepped;
    if (CurrentStep == 0)
        state |= kStepFirst;
    else if (StepJob->index[0] == 0)
        state |= kStepInnerRestart;
    return state;
}

// One pass of the step loop. False when the loop ends after it.
bool RunStep(bool hasMeasurements, const char* path) {
    const bool stepped = NdotSteps != 0;

    // Per-step state.
    ResetRunMachinery();
    StatusFunction savedStatus = StatusBarString;
    FreeTrash();
    InitSubcktXlationTable();
    ft_curckt = nullptr;
    StatusBuffer[0] = '\0';
    SpiceErrMessage[0] = '\0';
    CKTresetRunState();

    // The decks of this step.
    if (stepped) {
        Decks.stepDeck = inp_deckcopy(Decks.deck);
        Decks.stepParams = inp_deckcopy(Decks.params);
        Decks.stepFuncs = inp_deckcopy(Decks.funcs);
        const STEP* s = StepJob;
        StepValue = s->values[0][s->index[0]];
        for (int k = 0; k < 3; k++) {
            if (s->count[k] <= 0 || !s->values[k]) continue;
            if (s->name[k] && cieq(s->name[k], "param") && s->param[k])
                FixParamDeck(&Decks.stepParams, s->param[k], s->values[k][s->index[k]]);
        }
    } else {
        Decks.stepDeck = Decks.deck;
        Decks.stepParams = Decks.params;
        Decks.stepFuncs = Decks.funcs;
        Decks.deck = Decks.params = Decks.funcs = nullptr;
    }
    sCard* deck = Decks.stepDeck;

    // The parameter table and the temperature.
    sParamTable* table = BuildParamTable(Decks.stepParams, Decks.stepFuncs, nullptr);
    // A fault while the parameters resolve or substitute unwinds past the destroy below.
    struct TableGuard {
        sParamTable*& table;
        ~TableGuard() {
            if (table) DestroyParamTable(table);
        }
    } tableGuard{table};
    if (stepped) {
        table = AssignSteppedParams(StepJob, table);
        Temperature = SetSteppedTemp(StepJob, deck);
        SetSteppedSources(StepJob, deck);
        SetSteppedModelParameters(StepJob, deck);
    } else {
        Temperature = FindTemp(deck);
    }

    // Step state and description.
    StepState = StepStateOfThisStep();
    bool last = true;
    if (stepped) {
        PrintStepInfo(StepJob);
        last = AdvanceSTEP(StepJob) == 0;
        if (last) StepState |= kStepLast;
    }

    // Resolve and substitute the parameters.
    InstallStatusBar(resolvingingStatusBar);
    ResolveParams(table, 0x7fffffff);
    if (hasMeasurements) SaveGlobalParamTable(table, Temperature);
    SubstituteParams(deck->nextcard, table);
    DestroyParamTable(table);
    table = nullptr;

    // A fresh table for the subcircuit expansion; the side decks are done with.
    sParamTable* subcktTable = BuildParamTable(Decks.stepParams, Decks.stepFuncs, nullptr);
    // An error that ends the step before its end hands this table to the trash list too.
    TableGuard subcktTableGuard{subcktTable};
    DestroyDeck(Decks.stepParams);
    DestroyDeck(Decks.stepFuncs);
    Decks.stepParams = Decks.stepFuncs = nullptr;

    // Pass 0, the options deck, the title.
    INPpas0(deck->nextcard);
    Decks.options = GetTheseCards(deck, ".opt");
    Decks.title = copy(deck->line ? deck->line : "");

    // A deck with nothing but its title.
    if (!deck->nextcard) SpiceLog("Warning: No lines in input\n");

    // The control list.
    Decks.commands = TakeControlCards(deck);

    // Library, comment and coupling cards.
    RemoveLibGlobalScopeStuff(deck);
    StripComments(deck);
    ProcessMutualInductanceCards(deck);

    // Expansion and parsing.
    if (deck->nextcard) {
        if (!PrintListing) QuietSpiceLog("Circuit: %s\n\n", Decks.title);
        StatusFunction beforeExpansion = InstallStatusBar(expandingStatusBar);
        // The expansion owns the cards while it works; an unwind inside it must not leave
        // them reachable from the deck as well.
        sCard* body = deck->nextcard;
        deck->nextcard = nullptr;
        deck->nextcard = inp_subcktexpand(body, subcktTable);
        if (CancelSpiceRun.load()) {
            if (!stepped || CurrentStep == 0)
                SpiceError("Simulation canceled during subcircuit expansion.");
            else
                SpiceError(nullptr);
        }
        // The current circuit takes the deck, the title, the command list and the options.
        Decks.stepDeck = nullptr;
        char* title = Decks.title;
        sWordlist* commands = Decks.commands;
        sCard* options = Decks.options;
        Decks.title = nullptr;
        Decks.commands = nullptr;
        Decks.options = nullptr;
        inp_dodeck(deck, title, commands, options, path);
        StatusBarString = beforeExpansion;
    }

    // The expansion's table is done with; a deck without a circuit stops here.
    DestroyParamTable(subcktTable);
    subcktTable = nullptr;
    if (!ft_curckt) SpiceFatal("No circuit found in source");
    Decks.FreeStep();  // nothing is left over but for a run without circuit

    // One thread per ten instances of the largest threaded family, at least one.
    Nthreads = std::min(Nthreads,
                        std::max(1, MaxNumberParallelizableDevices(ft_curckt->ci_ckt) / 10));

    // Output requests.
    ft_dotsaves();
    ft_dotwaves();

    // The listing.
    if (CurrentStep == 0 && PrintListing) {
        QuietSpiceLog("\n%s\n", "    --- Expanded Netlist ---");
        ListDeck(nullptr, ".end\n\n");
    }

    // The flat netlist, when the options asked for one.
    if (Flatnetlist) WriteFlatNetlist();

    // The parse-only listing, or the analyses.
    const bool parseOnly = NetListOnlyLogPath != nullptr;
    if (parseOnly) {
        WriteParseOnlyListing();
    } else {
        DropBuiltElementCards();
        DoSim(ft_rawfile);
        if (!stepped || last) ft_cktcoms();
    }

    // Another step follows unless this was the last, the run was cancelled or only parsed.
    const bool another =
        stepped && !(StepState & kStepLast) && !CancelSpiceRun.load() && !parseOnly;

    // A process that ends with the run keeps the last step's memory: the raw file, the
    // listings and the measurements are written and closed by now, and the operating system
    // takes the circuit back at once, where freeing it record by record costs as much as the
    // analysis of a small circuit. The failure path always frees.
    if (!another && ProcessEndsAfterRun && !CancelSpiceRun.load()) {
        CloseWaveFilesQuiet();
        RunMemoryLeft = 1;
        return false;
    }

    // Free the step.
    FreeStepRecords();
    DestroyOutWaveRequests();
    FreeCurrentCircuit();
    DestroySubs();
    DestroyTopLevelSubcktList();
    DestroyDotNets();
    FreeTrash();
    CKTacDump(nullptr, 0.0, nullptr);
    ResetSubcktXlationTable();
    DEVclearRunState();
    CurrentStep++;
    ClearIgnoredDeviceList();
    free(TimeDomainModelUsed);
    TimeDomainModelUsed = nullptr;
    StatusBarString = savedStatus;
    return another;
}

// Everything after the netlist has been opened: reading the deck and the steps.
void RunNetlist(FilePtr netlist, const char* path, const char* absolutePath) {
    if (FileIsEmpty(absolutePath)) SpiceFatal("Empty netlist file: \"%s\"", path);

    sCard* aliases = nullptr;
    sCard* steps = nullptr;
    Decks.deck = InputDeck(netlist.get(), absolutePath, &Decks.params, &Decks.funcs, &aliases,
                           &steps);
    // The alias table is built before the empty-deck test so that the side decks are freed
    // on every road.
    struct SideDecks {
        sCard** aliases;
        sCard** steps;
        ~SideDecks() {
            DestroyDeck(*aliases);
            DestroyDeck(*steps);
            *aliases = *steps = nullptr;
        }
    } side{&aliases, &steps};
    ParseNetAliasCards(aliases);
    DestroyDeck(aliases);
    aliases = nullptr;
    netlist.reset();
    if (!Decks.deck) SpiceFatal("Empty netlist file: \"%s\"", path);

    const bool hasMeasurements = ThereIsADotMeasureStatement(Decks.deck);
    StepJob = static_cast<STEP*>(ParseDotStep(steps));
    NdotSteps = STEPinit(StepJob);
    if (NdotSteps < 0) NdotSteps = 0;
    DestroyDeck(steps);
    steps = nullptr;
    CurrentStep = 0;

    while (RunStep(hasMeasurements, path)) {
    }
}

// A raw file that reaches the process's file-size limit ends the run with a message naming
// it, through the failed write (EFBIG), instead of the signal ending the process; a handler
// that the host installed stays.
void IgnoreFileSizeSignal() {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int SpiceMain(int argc, const char* const* argv) {
    SavedSettings saved{AsciiRawFile, PrintListing};
    IgnoreFileSizeSignal();
    StartRun();
    ArmJmpBuf();

    int result = 0;
    try {
        ClearSteadyStateConditions();
        DestroySaves();
        DestroySubCktXlateInfo();
        DestroyPowerCalcResults();
        DestroyOutWaveRequests();
        printres("reset");
        std::this_thread::yield();
        TimeNow(&timebegin);

        const char* netlist = nullptr;
        if (ReadArguments(argc, argv, &netlist) != 0) {
            AbandonRun(saved);
            return 1;
        }

        // The working directory changes to the netlist's folder below, so the netlist and the
        // raw file are named by absolute paths from here on.
        std::string absoluteNetlist = AbsolutePath(netlist, false);
        std::string absoluteRaw = AbsolutePath(ft_rawfile, true);
        if (absoluteRaw.size() >= sizeof ft_rawfile)
            SpiceFatal("The raw file path is longer than %d characters: \"%.200s...\"",
                       int(sizeof ft_rawfile - 1), absoluteRaw.c_str());
        snprintf(ft_rawfile, sizeof ft_rawfile, "%s", absoluteRaw.c_str());

        SetTheNetlistDir(absoluteNetlist.c_str());
        // Only a regular file is read: a folder, a device or a FIFO would read as empty, endless
        // or not at all.
        bool notRegular = false;
        FilePtr file(absoluteNetlist.empty()
                         ? nullptr
                         : efopenRegular(absoluteNetlist.c_str(), "rb", &notRegular));
        if (!file && notRegular)
            SpiceFatal("\"%s\" is not a regular file: it cannot be read as a netlist", netlist);
        if (!file) SpiceFatal("SPICE could not open file %s", netlist);

        RunNetlist(std::move(file), netlist, absoluteNetlist.c_str());
        // The process ends now (ProcessEndsAfterRun): nothing of the run is freed.
        if (RunMemoryLeft) return 0;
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
    ClearNetAliases();
    dummyMatrixElement = nullptr;
    RestoreSettings(saved);
    // The log stream is the caller's, which it may close once the run returns: nothing
    // written outside a run may reach it.
    cp_out = nullptr;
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
    // The patched deck carries double precision in both builds.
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

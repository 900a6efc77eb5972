// The log writers of a run and their .step rules, the status texts and the pause point.
#include "spice/shared/log/spicelog.h"

#include "foundation/numlocale.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "foundation/miscutil.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

FILE* cp_out = nullptr;
uint32_t StepState = 0;
uint64_t CurrentStep = 0;
int NdotSteps = 0;
double AccumulatedSeconds = 0.0;

StatusFunction StatusBarString = nullptr;
char StatusBuffer[1024] = "";

void (*SuspendWorkerThreads[2])() = {nullptr, nullptr};
void (*ResumeWorkerThreads[2])() = {nullptr, nullptr};

namespace {

// The stream the writers may use now, or null: nothing is written while the log stream is the
// parse-only output (that file holds the expanded netlist and nothing else).
FILE* LogStream() {
    if (NetListOnlyLogPath || !cp_out) return nullptr;
    return cp_out;
}

void WriteV(FILE* stream, const char* format, va_list args) {
    if (!format) {
        fflush(stream);
        return;
    }
    ScopedCNumericLocale c;
    vfprintf(stream, format, args);
}

// The texts of the repeated notes of this run, in the order in which they first came, with
// how often each was left out and the pass that first wrote it (0: none).
struct RepeatedNote {
    std::string text;
    uint64_t leftOut = 0;
    uint64_t pass = 0;
};
std::mutex RepeatedNotesLock;
std::vector<RepeatedNote> RepeatedNotes;
std::unordered_map<std::string, size_t> RepeatedNoteIndex;
uint64_t NotesPass = 0;              // the number of the present (or last) pass
std::atomic<int> NotesPassDepth{0};  // passes open now

// Whether the text is to be written: the first time in the run, and (inPass) again in the
// pass that wrote it first. Otherwise it is counted, when the log would write it (counted).
bool RepeatedNoteDue(std::string text, bool inPass, bool counted = true) {
    std::lock_guard<std::mutex> hold(RepeatedNotesLock);
    const auto [at, added] = RepeatedNoteIndex.try_emplace(text, RepeatedNotes.size());
    const uint64_t pass = inPass ? NotesPass : 0;
    if (added) {
        RepeatedNotes.push_back({std::move(text), 0, pass});
        return true;
    }
    RepeatedNote& note = RepeatedNotes[at->second];
    if (inPass && note.pass == pass) return true;
    if (counted) note.leftOut++;
    return false;
}

void ForgetRepeatedNotes() {
    RepeatedNotes.clear();
    RepeatedNoteIndex.clear();
}

// Writes a formatted text, or inside a pass counts it when an earlier pass wrote it.
void WriteNoteV(FILE* stream, const char* format, va_list args) {
    if (!format || NotesPassDepth.load(std::memory_order_relaxed) == 0) {
        WriteV(stream, format, args);
        return;
    }
    std::string text;
    {
        ScopedCNumericLocale c;
        va_list again;
        va_copy(again, args);
        const int length = vsnprintf(nullptr, 0, format, again);
        va_end(again);
        if (length <= 0) return;
        text.resize(size_t(length));
        vsnprintf(text.data(), size_t(length) + 1, format, args);
    }
    if (RepeatedNoteDue(text, true)) fputs(text.c_str(), stream);
}

}  // namespace

void SpiceLog(const char* format, ...) {
    FILE* stream = LogStream();
    if (!stream || StepPastFirst()) return;
    va_list args;
    va_start(args, format);
    WriteNoteV(stream, format, args);
    va_end(args);
}

void QuietSpiceLog(const char* format, ...) {
    FILE* stream = LogStream();
    if (!stream || StepPastFirst()) return;
    va_list args;
    va_start(args, format);
    WriteNoteV(stream, format, args);
    va_end(args);
}

bool QuietSpiceLogOnce(const char* text) {
    if (!text || !*text) return false;
    FILE* stream = StepPastFirst() ? nullptr : LogStream();
    if (!RepeatedNoteDue(text, false, stream != nullptr)) return false;
    if (stream) fputs(text, stream);
    return true;
}

void CountRepeatedNote(const char* text, long times) {
    if (!text || !*text || times <= 0 || StepPastFirst() || !LogStream()) return;
    std::lock_guard<std::mutex> hold(RepeatedNotesLock);
    const auto at = RepeatedNoteIndex.find(text);
    if (at != RepeatedNoteIndex.end()) RepeatedNotes[at->second].leftOut += uint64_t(times);
}

std::string EchoedText(const char* text) {
    const size_t length = std::strlen(text);
    if (length <= kLongestEchoedText) return std::string(text, length);
    return std::string(text, kLongestEchoedText) + "...";
}

RepeatedNotesPass::RepeatedNotesPass() {
    if (NotesPassDepth.fetch_add(1, std::memory_order_relaxed) != 0) return;
    std::lock_guard<std::mutex> hold(RepeatedNotesLock);
    NotesPass++;
}

RepeatedNotesPass::~RepeatedNotesPass() { NotesPassDepth.fetch_sub(1, std::memory_order_relaxed); }

void SpiceLog2(const char* format, ...) {
    FILE* stream = LogStream();
    if (!stream) return;
    va_list args;
    va_start(args, format);
    WriteV(stream, format, args);
    va_end(args);
}

void QuietSpiceLog2(const char* format, ...) {
    FILE* stream = LogStream();
    if (!stream) return;
    va_list args;
    va_start(args, format);
    WriteV(stream, format, args);
    va_end(args);
    fflush(stream);
}

void QuietSpiceLog3(const char* format, ...) {
    FILE* stream = LogStream();
    if (!stream || StepBeforeLast()) return;
    va_list args;
    va_start(args, format);
    WriteV(stream, format, args);
    va_end(args);
}

void QuietSpiceLogII(const char* text) {
    FILE* stream = LogStream();
    if (!stream || !text || StepPastFirst()) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        if (*p == 0xAB) {
            const unsigned char* q = p + 1;
            while (*q && *q != 0xBB) q++;
            if (*q == 0xBB) {  // a whole marked stretch: leave it out
                p = q + 1;
                continue;
            }
            // An opening mark without its closing one marks nothing: written as it stands.
        }
        putc(*p, stream);
        p++;
    }
}

void Putc(int c) {
    FILE* stream = LogStream();
    if (stream) putc(c, stream);
}

void Fputs(const char* text) {
    FILE* stream = LogStream();
    if (stream && text) fputs(text, stream);
}

// ---- Warnings that repeat -------------------------------------------------------------------

namespace {

std::mutex RepeatedWarningsLock;
RepeatedWarning* RepeatedWarnings = nullptr;  // every warning that has occurred, newest first
std::atomic<uint64_t> Arrivals{0};  // warnings that came first in a run, in this process

}  // namespace

bool RepeatedWarning::Due() {
    if (!LogStream() || (StepPastFirst() && !everyStep_)) return false;
    if (!listed_.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(RepeatedWarningsLock);
        if (!listed_.load(std::memory_order_relaxed)) {
            next_ = RepeatedWarnings;
            RepeatedWarnings = this;
            listed_.store(true, std::memory_order_release);
        }
    }
    const uint64_t before = count_.fetch_add(1, std::memory_order_relaxed);
    if (before == 0) came_.store(Arrivals.fetch_add(1, std::memory_order_relaxed) + 1,
                                 std::memory_order_relaxed);
    return before < logged_;
}

void EndRepeatedWarnings() {
    std::lock_guard<std::mutex> hold(RepeatedWarningsLock);
    // In the order in which the warnings first came in this run: the list holds them in the
    // order they first came in the process, which a run before this one decides.
    std::vector<std::pair<uint64_t, RepeatedWarning*>> order;
    for (RepeatedWarning* w = RepeatedWarnings; w; w = w->next_)
        if (w->count_.load(std::memory_order_relaxed) != 0)
            order.emplace_back(w->came_.load(std::memory_order_relaxed), w);
    std::sort(order.begin(), order.end());
    FILE* stream = LogStream();
    for (const auto& [came, w] : order) {
        const uint64_t n = w->count_.exchange(0, std::memory_order_relaxed);
        if (stream && n > w->logged_)
            fprintf(stream, "%s: repeated %llu more times (not logged).\n", w->text_,
                    static_cast<unsigned long long>(n - w->logged_));
    }
    std::lock_guard<std::mutex> holdNotes(RepeatedNotesLock);
    for (const RepeatedNote& note : RepeatedNotes) {
        if (!stream || note.leftOut == 0) continue;
        // The first line that holds anything names the note.
        const size_t start = std::min(note.text.find_first_not_of("\r\n"), note.text.size());
        const size_t end = note.text.find_first_of("\r\n", start);
        const std::string line = note.text.substr(start, end - start);
        fprintf(stream, "%s: repeated %llu more times (not logged).\n", line.c_str(),
                static_cast<unsigned long long>(note.leftOut));
    }
    ForgetRepeatedNotes();
}

void ResetRepeatedWarnings() {
    std::lock_guard<std::mutex> hold(RepeatedWarningsLock);
    for (RepeatedWarning* w = RepeatedWarnings; w; w = w->next_)
        w->count_.store(0, std::memory_order_relaxed);
    std::lock_guard<std::mutex> holdNotes(RepeatedNotesLock);
    ForgetRepeatedNotes();
}

StatusFunction InstallStatusBar(StatusFunction function) {
    StatusFunction previous = StatusBarString;
    StatusBarString = function;
    SendMessage(TheChartWindow, kMsgStatusBar, 0, 0);
    return previous;
}

char* PausedStatusBar() {
    snprintf(StatusBuffer, sizeof StatusBuffer, "<< Simulation Paused >>");
    return StatusBuffer;
}

char* resolvingingStatusBar() {
    snprintf(StatusBuffer, sizeof StatusBuffer, "Reducing parameter expressions...");
    return StatusBuffer;
}

void PauseSpiceThread() {
    if (!PauseSpiceRun.load()) return;
    AccumulatedSeconds += seconds();
    StatusFunction saved = InstallStatusBar(PausedStatusBar);
    int solver = Solver ? 1 : 0;
    if (SuspendWorkerThreads[solver]) SuspendWorkerThreads[solver]();
    while (PauseSpiceRun.load()) std::this_thread::sleep_for(std::chrono::microseconds(250));
    if (ResumeWorkerThreads[solver]) ResumeWorkerThreads[solver]();
    StatusBarString = saved;
    // The paused time is not run time.
    TimeNow(&timebegin);
}

/*
 * Builds the table of a sweep's parameter values from the ".step " lines of a log and turns one
 * run of it into text. ReadSteps cuts the file into lines and hands the matching ones to
 * ParseOneStep, which makes the table from the first usable line and appends a row for each later
 * one, matched by position. StepInfoStr reads a row back, and DestroyStepInfo releases what
 * ParseOneStep allocated.
 */
#include "waveform/stepinfo.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/engineering.h"
#include "waveform/wfalloc.h"

namespace {

constexpr int kMaxStepParams = 6;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const char* SkipSpace(const char* p) {
    while (*p && IsSpace(*p)) p++;
    return p;
}

// The value text up to the next white space, as a decimal number without engineering
// suffixes ("C" notation): 0 when it does not begin with a number.
double ReadValue(const char** cursor) {
    const char* p = *cursor;
    const char* end = p;
    while (*end && !IsSpace(*end)) end++;
    double d = 0.0;
    // from_chars stops at the first character it cannot use, so "10p" gives 10. It accepts no
    // leading plus sign, hence the step over it, and a number out of range such as 1e999 ends as
    // 0.
    const char* s = p;
    if (s < end && *s == '+') s++;
    if (std::from_chars(s, end, d, std::chars_format::general).ec != std::errc()) d = 0.0;
    *cursor = end;
    return d;
}

}  // namespace

void ParseOneStep(sStepInfo** info, const char* text) {
    if (!info || !text) return;
    sStepInfo* t = *info;
    if (!t) {
        std::string names[kMaxStepParams];
        double values[kMaxStepParams] = {};
        int n = 0;
        const char* p = SkipSpace(text);
        for (int k = 0; k < kMaxStepParams && *p; k++) {
            const char* eq = std::strchr(p, '=');
            const char* nameEnd = eq ? eq : p + std::strlen(p);
            const char* a = p;
            const char* b = nameEnd;
            while (a < b && IsSpace(*a)) a++;
            while (b > a && IsSpace(b[-1])) b--;
            names[k].assign(a, b);
            if (eq) {
                p = eq + 1;
                values[k] = ReadValue(&p);
            } else {
                // Without an '=' the rest of the text is one name with the value 0, and p at the
                // NUL ends the loop.
                p = nameEnd;
            }
            if (!names[k].empty()) n = k + 1;
            p = SkipSpace(p);
        }
        // *info stays null here, so the next line can still create the table.
        if (n == 0 || names[0].empty()) return;
        t = static_cast<sStepInfo*>(WfAlloc(sizeof(sStepInfo)));
        t->nParams = n;
        t->nRuns = 1;
        t->names = static_cast<char**>(WfAlloc(n * sizeof(char*)));
        t->values = static_cast<double*>(WfAlloc(n * sizeof(double)));
        for (int k = 0; k < n; k++) {
            t->names[k] = WfCopy(names[k].c_str());
            t->values[k] = values[k];
        }
        *info = t;
        return;
    }
    // With 2 parameters and 1 run, before is 2: the block grows from 2 to 4 doubles and the new
    // row fills places 2 and 3. Names are not compared with the table's, and a missing value is
    // stored as 0.
    size_t before = size_t(t->nRuns) * t->nParams;
    t->values = static_cast<double*>(
        WfRealloc(t->values, before * sizeof(double), (before + t->nParams) * sizeof(double)));
    const char* p = text;
    for (int k = 0; k < t->nParams; k++) {
        const char* eq = std::strchr(p, '=');
        p = eq ? eq + 1 : p + std::strlen(p);
        t->values[before + k] = ReadValue(&p);
        p = SkipSpace(p);
    }
    t->nRuns++;
}

sStepInfo* ReadSteps(const char* path) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return nullptr;
    sStepInfo* info = nullptr;
    std::string line;
    line.reserve(128);
    int c;
    auto take = [&]() {
        if (line.compare(0, 6, ".step ") == 0) ParseOneStep(&info, line.c_str() + 6);
        line.clear();
    };
    while ((c = std::getc(f)) != EOF) {
        if (c == '\r') continue;
        if (c == '\0') c = ' ';  // a NUL would end the text early
        line += char(c);
        if (c == '\n') take();
    }
    // Takes a last line that has no line end; otherwise line is empty here and nothing happens.
    take();
    std::fclose(f);
    return info;
}

const char* StepInfoStr(sStepInfo* info, long run) {
    static thread_local char buf[1024];
    buf[0] = 0;
    if (!info) return buf;
    std::string s;
    // A run outside the table gets no values, only the "(Run: ...)" tail.
    bool inRange = run >= 0 && run < info->nRuns;
    bool first = true;
    for (int p = 0; inRange && p < info->nParams; p++) {
        const char* name = info->names[p];
        if (!name || !*name) continue;
        if (!first) s += ' ';
        first = false;
        std::string n = name;
        if (n[0] >= 'a' && n[0] <= 'z') n[0] = char(n[0] - 'a' + 'A');
        char num[kEngineeringFormatSize];
        EngineeringFormat(info->values[size_t(run) * info->nParams + p], " ", num, 0, -1);
        s += n + "=" + num;
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, "  (Run: %ld/%d)", run + 1, info->nRuns);
    s += tail;
    std::snprintf(buf, sizeof buf, "%s", s.c_str());
    return buf;
}

void DestroyStepInfo(sStepInfo* info) {
    if (!info) return;
    for (int p = 0; p < info->nParams; p++) WfFree(info->names[p]);
    WfFree(info->names);
    WfFree(info->values);
    WfFree(info);
}

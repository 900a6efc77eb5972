// The .step card of a run: one to three sweeps, each of a model parameter, a .param value,
// the temperature or an independent source, over a list or a start/stop/step range.
#include "spice/precision.h"

#include "spice/inp/inpdot.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/miscutil.h"
#include "spice/ckt/cktalloc.h"
#include "spice/ckt/stepdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/inp/inpdotneeds.h"
#include "spice/inp/inppas.h"
#include "spice/inp/inptok.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/reader/card.h"

namespace SPICE_NS {

namespace {

bool IsWhite(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

const char* SkipWhite(const char* p) {
    while (*p && IsWhite(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// A number beyond the double range, which the deck's texts cannot hold, or not a number.
bool Overflowed(Real x) { return !std::isfinite(double(x)); }

char* NextTok(const char** line) {
    char* token = nullptr;
    INPgetTok(line, &token, 1);
    return token;
}

// Texts handed to the STEP job belong to it for the whole run (not to the trash list of
// one step).
void SetText(sJOB* job, const char* key, int sweep, char* text, sCard* card) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%d", key, sweep);
    uIFvalue value;
    value.sValue = text;
    DotSetJobParm(nullptr, job, name, &value, card);
    if (!AnalInfo[ANAL_STEP]->setParm) std::free(text);
}

void SetValue(sJOB* job, const char* key, int sweep, uIFvalue* value, sCard* card,
              bool vector = false) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%d", key, sweep);
    DotSetJobParm(nullptr, job, name, value, card, vector);
}

// Frees the job (the STEP record owns the texts and lists handed to it so far) and raises
// the fatal error; null for the caller to return.
template <typename... Args>
sJOB* Fail(sJOB* job, const char* format, Args... args) {
    if (AnalInfo[ANAL_STEP]->setParm)
        FreeSTEP(reinterpret_cast<STEP*>(job));
    else
        std::free(job);
    SpiceError(format, args...);
    return nullptr;
}

}  // namespace

sJOB* ParseDotStep(sCard* card) {
    if (!card || !card->line) return nullptr;
    const char* line = card->line;
    char* keyword = NextTok(&line);
    bool isStep = std::strcmp(keyword, ".step") == 0;
    std::free(keyword);
    if (!isStep) return nullptr;
    line = SkipWhite(line);
    if (!*line) {
        SpiceError("Empty .step command");
        return nullptr;
    }

    // The STEP job belongs to no circuit and no task, so it is made here rather than by
    // CKTnewAnal, which records the command in a circuit.
    int size = AnalInfo[ANAL_STEP]->size;
    auto* job = static_cast<sJOB*>(cktalloc::AllocBytes(
        size_t(size > int(sizeof(sJOB)) ? size : int(sizeof(sJOB)))));
    job->JOBtype = ANAL_STEP;
    job->JOBname = const_cast<char*>(".STEP Command");

    static const char* const kDimension[3] = {"", "(2nd dimension)", "(3rd dimension)"};
    const char* const syntax = "Syntax error in .STEP command.";
    for (int sweep = 1; sweep <= 3; ++sweep) {
        const char* dim = kDimension[sweep - 1];
        std::string last;
        char* word = NextTok(&line);
        if (std::strcmp(word, "lin") == 0 || std::strcmp(word, "oct") == 0 ||
            std::strcmp(word, "dec") == 0) {
            uIFvalue flag;
            flag.iValue = 1;
            SetValue(job, word, sweep, &flag, card);
            std::free(word);
            word = NextTok(&line);
        }
        last = word;
        if (ModelNameEnumeration(word) > 0) {
            SetText(job, "name", sweep, word, card);
            char* model = NextTok(&line);
            if (!*model) {
                std::free(model);
                return Fail(job, "Missing model name in .step command%s", dim);
            }
            SetText(job, "model", sweep, model, card);
            char* param = NextTok(&line);
            if (!*param) {
                std::free(param);
                return Fail(job, "Missing model parameter in .step command%s", dim);
            }
            last = param;
            SetText(job, "param", sweep, param, card);
            while (*line == ')') ++line;
        } else if (std::strcmp(word, "param") == 0) {
            SetText(job, "name", sweep, word, card);
            char* param = NextTok(&line);
            if (!*param) {
                std::free(param);
                return Fail(job, "Missing parameter name in .step command%s", dim);
            }
            last = param;
            SetText(job, "param", sweep, param, card);
        } else if (std::strcmp(word, "temp") == 0 || word[0] == 'i' || word[0] == 'v') {
            SetText(job, "name", sweep, word, card);
        } else {
            std::free(word);
            return Fail(job, "Syntax error in .STEP command%s.", dim);
        }

        line = SkipWhite(line);
        if (!*line) return Fail(job, "Missing step range in .STEP command%s.", dim);
        if (NextTokenIsList(line)) {
            line = SkipWhite(line) + 4;
            uIFvalue* list = INPgetValue(nullptr, &line, IF_REALVEC, nullptr, ".step");
            uIFvalue value = *list;
            // A value that overflows is refused as the literal inf is.
            for (int i = 0; value.v.vec.rVec && i < value.v.numValue; ++i)
                if (Overflowed(value.v.vec.rVec[i])) {
                    std::free(value.v.vec.rVec);
                    return Fail(job, "%s\nExpected sweep list value of source \"%s\"", syntax,
                                last.c_str());
                }
            SetValue(job, "list", sweep, &value, card, true);
        } else {
            int error = 0;
            if (!NextTokenIsNumber(line))
                return Fail(job, "%s\nExpected sweep starting value of source \"%s\"", syntax,
                            last.c_str());
            // A value that overflows (1e999) is refused as the literal inf is.
            uIFvalue value;
            value.rValue = INPevaluate(&line, &error, 1);
            if (Overflowed(value.rValue))
                return Fail(job, "%s\nExpected sweep starting value of source \"%s\"", syntax,
                            last.c_str());
            SetValue(job, "start", sweep, &value, card);
            if (!NextTokenIsNumber(line))
                return Fail(job, "%s\nExpected sweep last value of source \"%s\"", syntax,
                            last.c_str());
            value.rValue = INPevaluate(&line, &error, 1);
            if (Overflowed(value.rValue))
                return Fail(job, "%s\nExpected sweep last value of source \"%s\"", syntax,
                            last.c_str());
            SetValue(job, "stop", sweep, &value, card);
            if (NextTokenIsNumber(line)) {
                value.rValue = INPevaluate(&line, &error, 1);
                if (Overflowed(value.rValue))
                    return Fail(job, "%s\nExpected sweep increment of source \"%s\"", syntax,
                                last.c_str());
                SetValue(job, "step", sweep, &value, card);
            }
        }
        line = SkipWhite(line);
        if (!*line) return job;
    }
    return Fail(job, "Only three dimensions can be .STEP'ed");
}

}  // namespace SPICE_NS

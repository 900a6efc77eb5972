// Instance parameters, named parameters, message joining and unique names.
#include "spice/precision.h"

#include "spice/inp/inpparm.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/inp/inptables.h"
#include "spice/inp/inptok.h"
#include "spice/shared/log/spicelog.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

namespace {

// A heap copy of the formatted text.
char* Format(const char* format, const char* arg) {
    size_t n = std::strlen(format) + std::strlen(arg) + 1;
    char* text = static_cast<char*>(tmalloc(n));
    std::snprintf(text, n, format, arg);
    return text;
}

const sIFparm* FindRow(int count, const sIFparm* rows, const char* keyword) {
    for (int i = 0; i < count; i++)
        if (rows[i].keyword && std::strcmp(rows[i].keyword, keyword) == 0) return &rows[i];
    return nullptr;
}

// The two heap texts one after the other (either may be null); both are freed.
char* Joined(char* a, char* b) {
    if (!a) return b;
    if (!b) return a;
    size_t n = std::strlen(a) + std::strlen(b) + 1;
    char* both = static_cast<char*>(tmalloc(n));
    std::snprintf(both, n, "%s%s", a, b);
    std::free(a);
    std::free(b);
    return both;
}

// Frees the heap part of a value read by INPgetValue that no setter took.
void FreeValue(int type, uIFvalue* value) {
    switch (type) {
    case IF_STRING: std::free(value->sValue); value->sValue = nullptr; break;
    case IF_INTVEC: std::free(value->v.vec.iVec); value->v.vec.iVec = nullptr; break;
    case IF_REALVEC:
    case IF_PWLLIST: std::free(value->v.vec.rVec); value->v.vec.rVec = nullptr; break;
    default: break;
    }
}

}  // namespace

char* ProcessDollarComments(const char** line) {
    char* dollar = const_cast<char*>(std::strchr(*line, '$'));
    if (!dollar) return nullptr;
    char next = dollar[1];
    if (next == '\0' || next == ' ' || next == '\t') *dollar = '\0';
    return dollar;
}

char* INPdevParse(const char** line, sCKTcircuit* ckt, int deviceType, sGENinstance* inst,
                  Real* leading, signed char* leadingGiven, sINPtables* tab,
                  const char* context) {
    ProcessDollarComments(line);

    int error = 0;
    Real v = INPevaluate(line, &error, 1);
    if (leadingGiven) *leadingGiven = error == 0;
    if (leading && error == 0) *leading = v;

    if (deviceType < 0 || deviceType >= DEVmaxnum || !inst) return nullptr;
    const sDeviceInfo* info = DEVices[deviceType];
    INPheldText messages;  // of the parameters left out
    while (**line) {
        char* token = nullptr;
        const char* before = *line;
        INPgetTok(line, &token, 1);
        if (!token) break;
        if (!*token) {
            std::free(token);
            // A lone separator the tokenizer could not step over ends the list.
            if (**line && !std::strchr(" \t,=()", **line)) break;
            if (**line) ++*line;
            continue;
        }
        const sIFparm* row = FindRow(info->numInstanceParms, info->instanceParms, token);
        if (!row) {
            char* text = Format(" Unknown parameter \"%s\"\n", token);
            std::free(token);
            // The reading of the card ends here; what it leaves unread (after the word's own
            // value) is named.
            if (std::memchr(before, '=', size_t(*line - before))) {
                char* value = nullptr;
                INPgetTok(line, &value, 1);
                std::free(value);
            }
            const char* rest = *line;
            while (*rest == ' ' || *rest == '\t' || *rest == ',') ++rest;
            bool words = false;  // a closing parenthesis alone is no loss
            for (const char* q = rest; *q && !words; q++) words = std::isalnum((unsigned char)*q);
            if (words)
                text = Joined(text, Format(" The rest of the card is not read: \"%s\"\n",
                                           EchoedText(rest).c_str()));
            return Joined(messages.Take(), text);
        }
        // Freed before the value is read: an expression that fails unwinds the run.
        std::free(token);
        Real outOfRange = 0.0;
        uIFvalue* value = INPgetDeviceValue(ckt, line, row->dataType, tab, context, &outOfRange);
        if (!value && (row->dataType == IF_INTEGER || row->dataType == IF_REAL)) {
            // The parameter is left out; the rest of the card is read on.
            char* text = INPdeviceValueMessage(row->keyword, row->dataType, outOfRange);
            messages.text = Joined(messages.text, Format(" %s\n", text));
            std::free(text);
            continue;
        }
        if (!value) return Joined(messages.Take(), INPerror(6));
        int code = CKTparam(inst, row->id, value);
        // A setter without such a parameter took nothing: what the value holds is freed here.
        if (code == E_BADPARM) FreeValue(row->dataType, value);
        if (code) return Joined(messages.Take(), INPerror(code));
    }
    return messages.Take();
}

char* INPpName(const char* keyword, uIFvalue* value, int deviceType, sGENinstance* inst,
               char** errorText) {
    if (deviceType >= 0 && deviceType < DEVmaxnum && inst) {
        const sDeviceInfo* info = DEVices[deviceType];
        if (const sIFparm* row = FindRow(info->numInstanceParms, info->instanceParms, keyword)) {
            int code = CKTparam(inst, row->id, value);
            if (code == OK) return nullptr;
            *errorText = INPerrCat(*errorText, INPerror(code));
            return *errorText;
        }
    }
    *errorText = INPerrCat(*errorText, INPerror(E_BADPARM));
    return *errorText;
}

int INPapName(sCKTcircuit* ckt, int analysisType, sJOB* job, const char* keyword,
              uIFvalue* value, char** errorText) {
    if (analysisType >= 0 && analysisType < kNumAnalyses && AnalInfo[analysisType] && job &&
        job->JOBtype >= 0 && job->JOBtype < kNumAnalyses && AnalInfo[job->JOBtype]) {
        const sAnalysisInfo* info = AnalInfo[analysisType];
        if (const sIFparm* row = FindRow(info->numParms, info->parms, keyword))
            return AnalInfo[job->JOBtype]->setParm(ckt, job, row->id, value);
    }
    *errorText = INPerrCat(*errorText, copy("No such parameter for this analysis."));
    return E_BADPARM;
}

char* INPerrCat(char* a, char* b) {
    if (!a) return b;
    if (!b) return a;
    bool plain = b[0] == '$' || b[0] == '*' || b[0] == ';';
    size_t n = std::strlen(a) + std::strlen(b) + 4;
    char* text = static_cast<char*>(tmalloc(n));
    std::snprintf(text, n, "%s\n%s%s", a, plain ? "" : "* ", b);
    std::free(a);
    std::free(b);
    return text;
}

char* IFnewUid(const char* prefix, const char* name, int kind, sCKTnode** node) {
    if (!name) name = "";
    size_t n = std::strlen(name) + (prefix ? std::strlen(prefix) + 1 : 0) + 1;
    char* text = static_cast<char*>(tmalloc(n));
    if (prefix)
        std::snprintf(text, n, "%s#%s", prefix, name);
    else
        std::snprintf(text, n, "%s", name);

    sINPtables* tab = ft_curckt ? ft_curckt->ci_symtab : nullptr;
    switch (kind) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 32:
        // Without a current circuit (a circuit built directly, as the core's tests do) the
        // name is kept for the step without interning.
        if (!tab) return static_cast<char*>(AddTrash(text));
        if (INPinsert(&text, tab) == OK) AddTrash(text);
        return text;
    case 16:
        if (!tab || !node) return static_cast<char*>(AddTrash(text));
        if (INPmkTerm(&text, tab, node) == OK) AddTrash(text);
        return text;
    default:
        std::free(text);
        return nullptr;
    }
}

}  // namespace SPICE_NS

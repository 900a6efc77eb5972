/*
 * Turns an assembled deck into a parsed circuit and then feeds option values into its options
 * analysis. Parsing creates the tables, circuit, default task and options job, runs two passes
 * over the cards, and marks the model cards left unused. The job is recorded in ft_curckt, where
 * if_option later looks for it, so options can reach the circuit only after if_inpdeck has run.
 * The status functions installed along the way share StatusBuffer, so each call overwrites the
 * previous text.
 */
#include "spice/precision.h"

#include "spice/fte/ifinp.h"

#include <cstdlib>
#include <cstring>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/ifsim.h"
#include "spice/ckt/tskdefs.h"
#include "spice/inp/inp2.h"
#include "spice/inp/inpmod.h"
#include "spice/inp/inppas.h"
#include "spice/inp/inptables.h"
#include "spice/inp/inptok.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

char* firstPassStatusBar() {
    snprintf(StatusBuffer, sizeof StatusBuffer, "Parsing .model cards...");
    return StatusBuffer;
}

char* secondPassStatusBar() {
    // Until pass 2 has counted an element the text carries no number, so "Parsed 0" never appears.
    if (ParsedComponents == 0)
        snprintf(StatusBuffer, sizeof StatusBuffer, "Parsing circuit elements");
    else
        snprintf(StatusBuffer, sizeof StatusBuffer, "Parsed %d circuit elements",
                 ParsedComponents);
    return StatusBuffer;
}

char* doneParsingPassStatusBar() {
    snprintf(StatusBuffer, sizeof StatusBuffer, "Done parsing deck.");
    return StatusBuffer;
}

void if_inpdeck(sCard* deck, sCKTcircuit** circuit, sINPtables** tables) {
    if (!deck) return;
    unsigned count = 0;
    // The count includes the first card, although pass 2 starts after it.
    for (const sCard* c = deck; c; c = c->nextcard) ++count;
    sINPtables* tab = INPtabInit(count);
    *tables = tab;  // the unique-name maker interns into the current circuit's tables

    // Tables and circuit are stored through the caller's pointers as soon as they exist, so a
    // parse that unwinds midway still leaves them reachable from the caller's record.
    sCKTcircuit* ckt = CKTinit();
    *circuit = ckt;
    char* taskName = static_cast<char*>(AddTrash(IFnewUid(nullptr, "default", 2, nullptr)));
    sTSKtask* task = CKTnewTask(ckt, taskName);
    char* optName = static_cast<char*>(AddTrash(IFnewUid(nullptr, "options", 1, nullptr)));
    sJOB* opt = CKTnewAnal(ckt, ANAL_OPT, optName, task, nullptr);
    // Without a current circuit record the task still serves pass 2, but if_option will find no
    // job to set.
    if (ft_curckt) {
        ft_curckt->ci_defTask = ft_curckt->ci_curTask = task;
        ft_curckt->ci_defOpt = ft_curckt->ci_curOpt = opt;
    }

    InstallStatusBar(firstPassStatusBar);
    INPpas1(ckt, deck, tab);

    // Reset before the second status function goes in, or it could show the count of an earlier
    // parse.
    ParsedComponents = 0;
    InstallStatusBar(secondPassStatusBar);
    INPpas2(ckt, deck->nextcard, tab, task);

    // Has to precede INPkillMods, because the default test asks the parser's model records whether
    // a model was used.
    FlagUnusedModelCards(deck);
    INPkillMods();
    InstallStatusBar(doneParsingPassStatusBar);
}

void FlagUnusedModelCards(sCard* deck, bool (*isUsed)(const char* name)) {
    for (sCard* c = deck; c; c = c->nextcard) {
        char* text = c->line;
        if (!text || !ciprefix(".model", text)) continue;
        const char* p = text + 6;
        while (*p == ' ' || *p == '\t') ++p;
        DString name;
        name.Set("");
        // The name ends at a blank, a parenthesis or the end of the text: ".model dx(is=1)" gives
        // "dx".
        for (; *p && *p != ' ' && *p != '\t' && *p != '(' && *p != ')'; ++p) name.Cat(*p);
        // Overwritten in place, so the length stays the same; a card already marked no longer
        // matches ".model" and is skipped by a later call.
        if (!isUsed(name.str())) text[0] = ',';
    }
}

void FlagUnusedModelCards(sCard* deck) { FlagUnusedModelCards(deck, IsUsedModel); }

namespace {

const char* GivenTypeName(int type) {
    switch (type) {
    case CP_BOOL: return "boolean";
    case CP_NUM: return "integer";
    case CP_REAL: return "real";
    case CP_STRING: return "string";
    case CP_LIST: return "list";
    default: return "something strange";
    }
}

// These texts end the complaint's log line, hence the full stop and line feed that GivenTypeName
// leaves out.
const char* ExpectedTypeName(int type) {
    switch (type) {
    case IF_FLAG: return "flag.\n";
    case IF_INTEGER: return "integer.\n";
    case IF_REAL: return "real.\n";
    case IF_STRING: return "string.\n";
    default: return "something strange.\n";
    }
}

}  // namespace

int if_option(sCKTcircuit* circuit, const char* name, int type, void* value) {
    const sAnalysisInfo* info = AnalInfo[ANAL_OPT];
    const sIFparm* parm = nullptr;
    // A null name skips the search and is reported as an unknown option with empty text. The match
    // is exact, including case.
    for (int i = 0; name && i < info->numParms; ++i) {
        if (std::strcmp(info->parms[i].keyword, name) == 0) {
            parm = &info->parms[i];
            break;
        }
    }
    if (!parm) {
        SpiceError("Unknown option %s", name ? name : "");
        return 0;  // no run armed
    }

    // The option's declared type decides which member is filled; the type given only decides
    // whether and how the value converts. A list fits none of the cases.
    uIFvalue converted{};
    bool fits = true;
    switch (parm->dataType) {
    case IF_FLAG:
        // Only the pointer counts here: null means false, and what it points at is not read.
        if (type == CP_BOOL)
            converted.iValue = value ? 1 : 0;
        else
            fits = false;
        break;
    case IF_INTEGER:
        if (type == CP_NUM)
            converted.iValue = *static_cast<int*>(value);
        else if (type == CP_REAL)
            converted.iValue = INPtruncatedInteger(Real(*static_cast<double*>(value)));
        else
            fits = false;
        break;
    case IF_REAL:
        if (type == CP_REAL)
            converted.rValue = Real(*static_cast<double*>(value));
        else if (type == CP_NUM)
            converted.rValue = Real(*static_cast<int*>(value));
        else
            fits = false;
        break;
    // The job gets its own copy, so it does not depend on the caller's string.
    case IF_STRING:
        if (type == CP_STRING)
            converted.sValue = static_cast<char*>(AddTrash(copy(static_cast<char*>(value))));
        else
            fits = false;
        break;
    default:
        SpiceInternalError(Build::ErrorNumber(52, 115));
        return 0;
    }

    if (!fits) {
        SpiceLog("Error: bad type given for option %s --\n\ttype given was ", name);
        Fputs(GivenTypeName(type));
        Fputs(", type expected was ");
        Fputs(ExpectedTypeName(parm->dataType));
        // A name written without '=' arrives as a boolean, which a numeric or string option
        // rejects, so the hint names the likely cause.
        if (type == CP_BOOL)
            Fputs("\t(Note that you must use an '=' to separate option name and value.)\n");
        return 0;
    }

    // With no circuit the call serves as a check of name and type alone.
    if (!circuit) return 1;
    sJOB* job = ft_curckt ? ft_curckt->ci_curOpt : nullptr;
    if (!job) return 1;  // a circuit outside a step has no options analysis to set
    if (info->setParm(circuit, job, parm->id, &converted) == -1) {
        SpiceError(".option syntax error: You can't set a value to parameter \"%s\"", name);
        return 0;
    }
    return 1;
}

}  // namespace SPICE_NS

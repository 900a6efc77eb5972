// State-machine rules, load, acceptance, truncation, convergence test and destroy.
#include "spice/precision.h"

#include "spice/dev/mach/machdefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/inp/inpptree.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/spice/profiling.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace SPICE_NS {

namespace {

// Display name of the family in messages.
constexpr const char* kMachineName = "Machine";

bool SameNameNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b)) return false;
    return *a == *b;
}

// The instance a current variable "i(name)" (or "ix(name)") names, or null.
sGENinstance* CurrentVariableInstance(sCKTcircuit* ckt, const char* text) {
    const char* open = std::strchr(text, '(');
    if (!open) return nullptr;
    std::string name(open + 1);
    if (!name.empty() && name.back() == ')') name.pop_back();
    auto named = [&](sGENinstance* i) {
        return i->GENname && SameNameNoCase(i->GENname, name.c_str());
    };
    for (int t = 0; t < DEVmaxnum; t++)
        if (sGENinstance* i = DEVfind(ckt->CKThead[t], named)) return i;
    return nullptr;
}

Real CurrentVariable(sCKTcircuit* ckt, sPTvariable* var) {
    if (!var->arg) var->arg = CurrentVariableInstance(ckt, static_cast<const char*>(var->ref));
    auto* inst = static_cast<sGENinstance*>(var->arg);
    DEVcurrentFn fn = inst ? DEVices[inst->GENmodPtr->GENmodType]->currentSense[0].current
                           : nullptr;
    if (!fn) {
        SpiceError("%s: Unknown quantity in expression: %s", kMachineName,
                   static_cast<const char*>(var->ref));
        return 0.0;
    }
    return fn(ckt, inst);
}

// Evaluates one expression of the machine with "state" reading stateValue.
Real Evaluate(sINPparseTree* tree, sCKTcircuit* ckt, Real stateValue, int internalError) {
    // Kept between evaluations (the machines load on the simulation thread); every variable
    // is written before the tree reads it.
    thread_local std::vector<Real> vals;
    if (vals.size() < size_t(tree->numVars > 0 ? tree->numVars : 1))
        vals.resize(size_t(tree->numVars > 0 ? tree->numVars : 1));
    for (int k = 0; k < tree->numVars; k++) {
        sPTvariable& var = tree->vars[k];
        switch (tree->varTypes[k]) {
        case PT_VAR_VOLTAGE:
            vals[k] = ckt->CKTrhsOld[static_cast<sCKTnode*>(var.ref)->number];
            break;
        case PT_VAR_SPECIAL: {
            const char* name = static_cast<const char*>(var.ref);
            if (std::strcmp(name, "time") == 0)
                vals[k] = ckt->CKTtime;
            else if (std::strcmp(name, "temp") == 0)
                vals[k] = ckt->CKTtemp - 273.15;  // degrees Celsius
            else if (std::strcmp(name, "state") == 0)
                vals[k] = stateValue;
            else {
                SpiceError("%s: Unknown quantity in expression: %s", kMachineName, name);
                return 0.0;
            }
            break;
        }
        case PT_VAR_CURRENT: vals[k] = CurrentVariable(ckt, &var); break;
        default: SpiceInternalError(internalError); return 0.0;
        }
    }
    return PTeval(tree->tree, vals.data());
}

// The window within which a pending transition is taken, s.
Real TransitionWindow(const sMachineInstance* m, const sCKTcircuit* ckt) {
    const Real floor = ckt->CKTtime * 1e-9 + 1e-12;
    return m->MACHtimeTol > floor ? m->MACHtimeTol : floor;
}

}  // namespace

sMachineState* LookUpState(sMachineInstance* inst, const char* name) {
    if (name && std::strcmp(name, "*") == 0) return nullptr;
    if (name && *name)
        for (int k = 0; k < inst->MACHstateCount; k++)
            if (std::strcmp(inst->MACHstates[k].name, name) == 0) return &inst->MACHstates[k];
    SpiceError("Unknown machine state name: \"%s\"\n", name ? name : "");
    return nullptr;
}

void BubbleSortRules(sMachineInstance* inst) {
    sMachineRule* r = inst->MACHrules;
    const int n = inst->MACHruleCount;
    // Swapping only a named rule ahead of a "*" rule keeps the sort stable.
    for (int pass = 0; pass < n; pass++) {
        bool swapped = false;
        for (int k = 0; k + 1 < n - pass; k++)
            if (r[k].oldState && !r[k + 1].oldState) {
                std::swap(r[k], r[k + 1]);
                swapped = true;
            }
        if (!swapped) break;
    }
}

int EvaluateRules(sMachineInstance* inst, sCKTcircuit* ckt) {
    const int present = inst->MACHpresent();
    sMachineState* current = &inst->MACHstates[present];
    for (int k = 0; k < inst->MACHruleCount; k++) {
        sMachineRule& rule = inst->MACHrules[k];
        if (rule.oldState && rule.oldState != current) continue;
        if (Evaluate(rule.expression, ckt, current->value, 153) >= 0.5) {
            // A rule to "*" has no state to go to: the machine stays.
            if (!rule.newState) return present;
            return int(rule.newState - inst->MACHstates);
        }
    }
    return present;
}

bool MachineNonlinear(sGENmodel*) { return true; }

void MachineLoad(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
    Real* rhs = ckt->CKTrhs;
    DEVforEach<sMachineInstance>(models, [&](sMachineInstance* m) {
        for (int k = 0; k < m->MACHoutputCount; k++) {
            const sMachineOutput& out = m->MACHoutputs[k];
            rhs[out.node] += out.value;
            rhs[out.node2] -= out.value;
        }
    });
}

void MachineAccept(sCKTcircuit* ckt, sGENmodel* models) {
    DEVforEach<sMachineInstance>(models, [&](sMachineInstance* m) {
        m->MACHpresent() = EvaluateRules(m, ckt);
        const Real state = m->MACHstates[m->MACHpresent()].value;
        for (int k = 0; k < m->MACHoutputCount; k++) {
            sMachineOutput& out = m->MACHoutputs[k];
            out.value = Evaluate(out.expression, ckt, state, 154) * 0.001;  // mA on the card
        }
    });
}

void MachineTrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
    // Shared out by model: thread k of n takes models k, k + n, ...
    const int n = QZstride(NtruncThreads);
    int pos = 0;
    for (sGENmodel* model = models; model; model = model->GENnextModel, pos++) {
        if (pos % n != ts->index % n) continue;
        for (sGENinstance* i = model->GENinstances; i; i = i->GENnextInstance) {
            auto* m = static_cast<sMachineInstance*>(i);
            const Real window = TransitionWindow(m, ckt);
            if (ts->stepLimit > window && EvaluateRules(m, ckt) != m->MACHpresent())
                ts->stepLimit = window;
        }
    }
}

void MachineConvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState*) {
    if (ckt->CKTmode & (MODEDCOP | MODETRANOP | MODEDCTRANCURVE | INITJCT)) return;
    // The first machine whose rules call for a transition the step has not taken.
    if (sMachineInstance* m = DEVfind<sMachineInstance>(models, [ckt](sMachineInstance* x) {
            return EvaluateRules(x, ckt) != x->MACHpresent() &&
                   0.99 * ckt->CKTdelta > TransitionWindow(x, ckt);
        })) {
        ckt->CKTnoncon++;
        ckt->CKTtroubleElt = m;
    }
}

void MachineDestroy(sGENmodel** models) {
    if (!models) return;
    for (sGENmodel* model = *models; model;) {
        sGENmodel* nextModel = model->GENnextModel;
        for (sGENinstance* i = model->GENinstances; i;) {
            sGENinstance* next = i->GENnextInstance;
            auto* m = static_cast<sMachineInstance*>(i);
            for (int k = 0; k < m->MACHstateCount; k++) std::free(m->MACHstates[k].name);
            std::free(m->MACHstates);
            std::free(m->MACHrules);
            std::free(m->MACHoutputs);
            std::free(m->GENpwr);
            std::free(m);  // the instance name and the expressions are on the trash list
            i = next;
        }
        std::free(model);  // its name came from IFnewUid, which registered it
        model = nextModel;
    }
    *models = nullptr;
}

}  // namespace SPICE_NS

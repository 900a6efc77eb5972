// One-time conversions of expression trees for the devices that own them: device-current
// references become branch numbers or calls of the device's current function.
#include "spice/precision.h"

#include "spice/inp/pttreesetup.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "spice/ckt/cktdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/inp/inp2.h"
#include "spice/shared/log/spiceerror.h"

namespace SPICE_NS {

namespace {

// The device name of a reference "label(name)": the text between the first '(' and the next
// ')'; empty without '('.
std::string DeviceNameOf(const char* ref) {
    const char* open = std::strchr(ref, '(');
    if (!open) return std::string();
    const char* close = std::strchr(open + 1, ')');
    // An unclosed reference is accepted: "i(v1" gives "v1", everything after the '('.
    return close ? std::string(open + 1, close) : std::string(open + 1);
}

// Which of the family's first four current-sense labels the reference asks for: the label
// text up to its '(' compared, without case, with the reference up to its '('.
int DevBranchIdx(int type, const char* request, const char* source) {
    // A type outside the table leaves info null, so the search is skipped and the call ends in the
    // error and -1.
    const sDeviceInfo* info = (type >= 0 && type < DEVmaxnum) ? DEVices[type] : nullptr;
    size_t reqLen = std::strcspn(request, "(");
    if (info)
        for (int k = 0; k < 4 && k < kDEVcurrentSenses; ++k) {
            const char* label = info->currentSense[k].label;
            if (!label) continue;
            size_t labLen = std::strcspn(label, "(");
            // Equal lengths are required first, so "i" does not match "id", and the loop below
            // never reads past the end of either text.
            if (labLen != reqLen) continue;
            bool same = true;
            for (size_t c = 0; c < labLen && same; ++c)
                same = std::tolower(static_cast<unsigned char>(label[c])) ==
                       std::tolower(static_cast<unsigned char>(request[c]));
            // The first match wins. The caller uses k as an index into both currentSense and ports
            // of the same family.
            if (same) return k;
        }
    SpiceError("%s: Unknown device current, %s, called", Cap(source), request);
    return -1;
}

// Stores a function in the untyped ref field; PTdeviceCurrentOfVariable casts it back to the same
// type before the call.
void* AsRef(DEVcurrentFn fn) { return reinterpret_cast<void*>(fn); }

}  // namespace

// Reads neither argument, so it can stand in a variable whose instance is null.
Real ZeroCurrentForIngoredDevice(sCKTcircuit*, sGENinstance*) { return 0.0; }

// For a resolved branch current, arg carries the number itself in its pointer bits and must not be
// dereferenced.
int PTbranchOfVariable(const sPTvariable& var) {
    return static_cast<int>(reinterpret_cast<intptr_t>(var.arg));
}

Real PTdeviceCurrentOfVariable(sCKTcircuit* ckt, const sPTvariable& var) {
    auto fn = reinterpret_cast<DEVcurrentFn>(var.ref);
    return fn ? fn(ckt, static_cast<sGENinstance*>(var.arg)) : Real(0.0);
}

// The kind comes in separately because a tree keeps it in varTypes, parallel to vars, and not in
// the variable.
Real PTsolutionVariable(sCKTcircuit* ckt, const sPTvariable& var, int type, const Real* sol) {
    switch (type) {
    case PT_VAR_VOLTAGE: {
        const auto* node = static_cast<const sCKTnode*>(var.ref);
        return node && sol ? sol[node->number] : Real(0.0);
    }
    case PT_VAR_CURRENT: return sol ? sol[PTbranchOfVariable(var)] : Real(0.0);
    case PT_VAR_ACCESSOR: return PTdeviceCurrentOfVariable(ckt, var);
    default: return 0.0;
    }
}

int PTgatherValues(sCKTcircuit* ckt, const sINPparseTree* tree, const Real* sol,
                   const sPTspecials& specials, Real* vals, bool unresolvedCurrentsZero) {
    // Index of the first failure. The loop still runs to the end, so every entry of vals is
    // written: if variables 1 and 3 fail, both read 0 and 1 is returned.
    int bad = -1;
    for (int i = 0; i < tree->numVars; ++i) {
        const sPTvariable& var = tree->vars[i];
        const int type = tree->varTypes[i];
        switch (type) {
        case PT_VAR_CURRENT:
            // A non-null ref here is still the reference text: setup nulls it when it stores a
            // branch number. Without this test arg would be read as an index into sol.
            if (unresolvedCurrentsZero && var.ref) {
                vals[i] = 0.0;
                break;
            }
            [[fallthrough]];
        case PT_VAR_VOLTAGE:
        case PT_VAR_ACCESSOR: vals[i] = PTsolutionVariable(ckt, var, type, sol); break;
        case PT_VAR_SPECIAL:
            // Special quantities are matched by pointer, not by text, so ref must be the very
            // pointer held in SpecSigList.
            if (var.ref == SpecSigList[0]) {
                vals[i] = specials.time;
            } else if (var.ref == SpecSigList[1]) {
                vals[i] = specials.temp;
            } else if (var.ref == SpecSigList[2] && specials.hasX) {
                vals[i] = specials.x;
            } else {
                vals[i] = 0.0;
                if (bad < 0) bad = i;
            }
            break;
        default:
            vals[i] = 0.0;
            if (bad < 0) bad = i;
            break;
        }
    }
    return bad;
}

Real* PTthreadValues(int n) {
    // Grows but never shrinks, and old values are not cleared. A request for 8 after one for 3 may
    // move the storage, which invalidates the pointer the thread got earlier.
    thread_local std::vector<Real> buffer;
    const size_t need = size_t(n > 0 ? n : 1);
    if (buffer.size() < need) buffer.resize(need);
    return buffer.data();
}

void OneTimeTreeSetupAndConversions(sINPparseTree* tree, const char* instName,
                                    sCKTcircuit* ckt) {
    if (!tree || tree->numVars <= 0 || !tree->vars || !tree->varTypes) return;
    for (int i = 0; i < tree->numVars; ++i) {
        // Variables already turned into accessors are passed over, so a repeated call does not
        // convert them again.
        if (tree->varTypes[i] != PT_VAR_CURRENT) continue;
        sPTvariable& var = tree->vars[i];
        const char* ref = static_cast<const char*>(var.ref);
        if (!ref) continue;  // already resolved
        const std::string device = DeviceNameOf(ref);
        // The reference text belongs to the trash list; it is only dropped here.
        if (int branch = CKTfndBranch(ckt, device.c_str())) {
            // The kind stays PT_VAR_CURRENT and the null ref marks it resolved. Branch 7 is stored
            // as arg 7 and later reads sol[7]; number 0 counts as no branch and falls through to
            // the device lookup.
            var = sPTvariable{nullptr, reinterpret_cast<void*>(intptr_t(branch)), nullptr};
            continue;
        }
        int type = -1;
        sGENinstance* inst = nullptr;
        if (CKTfndDev(ckt, &type, &inst, device.c_str(), nullptr, nullptr) == OK && inst) {
            int k = DevBranchIdx(type, ref, instName);
            if (k < 0) return;
            // The sense entry's own function comes first, then the port function at the same
            // index, then the zero current, so the stored ref is never null.
            DEVcurrentFn fn = DEVices[type]->currentSense[k].current;
            if (!fn) fn = DEVices[type]->ports[k].current;
            if (!fn) fn = ZeroCurrentForIngoredDevice;
            var = sPTvariable{AsRef(fn), inst, nullptr};
            tree->varTypes[i] = PT_VAR_ACCESSOR;
        } else if (IsOnIgnoredDeviceList(device.c_str())) {
            var = sPTvariable{AsRef(ZeroCurrentForIngoredDevice), nullptr, nullptr};
            tree->varTypes[i] = PT_VAR_ACCESSOR;
        } else {
            SpiceError("%s calls unknown device named %s", Cap(instName), ref);
            return;
        }
    }
}

// Clearing arg drops the tree's pointer to the instance, and evaluation then reads 0. Variables
// resolved to a branch number hold no instance and are left alone.
void RemoveInstanceFromTree(sINPparseTree* tree, sGENinstance* inst) {
    if (!tree || !tree->vars || !tree->varTypes || !inst) return;
    for (int i = 0; i < tree->numVars; ++i)
        if (tree->varTypes[i] == PT_VAR_ACCESSOR && tree->vars[i].arg == inst)
            tree->vars[i] = sPTvariable{AsRef(ZeroCurrentForIngoredDevice), nullptr, nullptr};
}

// Every node, array and record of a tree is on the trash list and goes with it; the owner
// only lets go of its pointer.
void FreeParseTree(sINPparseTree*) {}

// Each result is kept in its node's constant, inside the tree, so vals must be filled first. The
// walk runs from the last entry down because an entry may read those at higher indices.
void PTevalShared(sINPparseTree* tree, Real* vals) {
    if (!tree || !tree->shared) return;
    for (int i = tree->numShared - 1; i >= 0; --i)
        if (sINPparseNode* sh = tree->shared[i]) sh->constant = PTeval(sh->left, vals);
}

}  // namespace SPICE_NS

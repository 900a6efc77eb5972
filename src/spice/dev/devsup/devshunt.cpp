// Shunt capacitors and conductances on every node, .nodeset enforcement, and the uic
// inspection test.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devshunt.h"
#include "spice/dev/cap/capdefs.h"
#include "spice/dev/ind/inddefs.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "foundation/missinglink.h"
#include "spice/sparse/spmatrix.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

// Ties voltage nodes to ground through small capacitors or conductances, pulls .nodeset nodes
// towards their values, and judges whether a uic start can stand in for an operating point. The
// three lists here are shared by the whole process: a setup frees the old list, then caches
// pointers to matrix diagonals, through which the loads stamp. Setup must therefore run before the
// loads, and again whenever the matrix elements move. With an empty list a load stamps nothing.
sSHUNTCAP* SHUNTCAP = nullptr;
int Nshuntcaps = 0;
Real** SHUNTRESposPosptr = nullptr;
int Nshuntress = 0;
sNodeSetAssert* NodeSetAssert = nullptr;
int NnodeSetAsserts = 0;

namespace {

// Zero-filled memory that the destroy functions release with std::free. A count of 0 still
// allocates one element, so a null result means only that memory ran out.
template <class T>
T* Allocate(int count) {
    void* p = std::calloc(size_t(count > 0 ? count : 1), sizeof(T));
    if (!p) OutOfMemory(size_t(count > 0 ? count : 1) * sizeof(T));
    return static_cast<T*>(p);
}

// Ordinary and internal voltage nodes other than ground.
template <class Fn>
void ForVoltageNodes(sCKTcircuit* ckt, Fn fn) {
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
        if (n->type == SP_VOLTAGE && n->number != 0) fn(n);
}

int CountVoltageNodes(sCKTcircuit* ckt) {
    int count = 0;
    ForVoltageNodes(ckt, [&](sCKTnode*) { count++; });
    return count;
}

constexpr const char* kInternalNames[] = {
    "collector", "base", "emitter", "quasi", "drain",    "gate",   "source", "bulk",
    "body",      "i1",   "i2",      "int1",  "int2",     "internal", "charge", "b1",
    "b2",        "c1",   "c2",      "c3",    "c4",       "e1"};

inline Real ShuntValue(const sCKTcircuit* ckt, const sSHUNTCAP& s) {
    return s.internal ? ckt->CKTcshuntintern : ckt->CKTcshunt;
}

}  // namespace

// Judges by the text after the last '#': "q1#base" and "m1#hi12" are internal, while "m1#hi"
// without digits, "m1#hi1a" and a name without '#' are not. The comparison is case-sensitive.
bool IsInternalNode(const char* name) {
    if (!name) return false;
    const char* hash = std::strrchr(name, '#');
    if (!hash) return false;
    const char* ext = hash + 1;
    for (const char* internal : kInternalNames)
        if (std::strcmp(ext, internal) == 0) return true;
    if ((ext[0] == 'h' && ext[1] == 'i') || (ext[0] == 'l' && ext[1] == 'o')) {
        const char* d = ext + 2;
        if (!*d) return false;
        for (; *d; d++)
            if (!std::isdigit(static_cast<unsigned char>(*d))) return false;
        return true;
    }
    return false;
}

// ---- Shunt capacitors ------------------------------------------------------------------

void SHUNTCAPdestroy() {
    std::free(SHUNTCAP);
    SHUNTCAP = nullptr;
    Nshuntcaps = 0;
}

// Reserves state slots by advancing *numStates: two per capacitor for the charge and its current,
// and two more for the folded companion values when there is a series resistance. The load writes
// those extra slots whenever CKTrsercshunt is positive, so the resistance must not become positive
// after setup.
void SHUNTCAPsetup(MatrixFrame* matrix, sCKTcircuit* ckt, int* numStates) {
    SHUNTCAPdestroy();
    if (ckt->CKTcshunt == 0.0 && ckt->CKTcshuntintern == 0.0) return;
    // Sized for every voltage node, an upper bound, since nodes whose capacitance is 0 are skipped
    // below.
    SHUNTCAP = Allocate<sSHUNTCAP>(CountVoltageNodes(ckt));
    const int slots = ckt->CKTrsercshunt > 0.0 ? 4 : 2;
    ForVoltageNodes(ckt, [&](sCKTnode* n) {
        const bool internal = IsInternalNode(n->name);
        const Real C = internal ? ckt->CKTcshuntintern : ckt->CKTcshunt;
        if (C == 0.0) return;
        sSHUNTCAP& s = SHUNTCAP[Nshuntcaps++];
        s.state = *numStates;
        s.node = n->number;
        s.internal = internal;
        s.diag = spGetElement(matrix, n->number, n->number);
        *numStates += slots;
    });
}

void SHUNTCAPload(sCKTcircuit* ckt) {
    const long mode = ckt->CKTmode;
    if (!(mode & (MODETRAN | MODEAC | MODETRANOP))) return;
    const bool integrate = mode & (MODETRAN | MODEAC);
    const Real R = ckt->CKTrsercshunt;
    Real* s0 = ckt->CKTstates[0];
    Real* s1 = ckt->CKTstates[1];
    for (int k = 0; k < Nshuntcaps; k++) {
        const sSHUNTCAP& s = SHUNTCAP[k];
        const int q = s.state + SHUNTqcap;
        const Real C = ShuntValue(ckt, s);
        const Real v = ckt->CKTrhsOld[s.node];

        // With a series resistance the capacitor sees the node voltage less the drop of the
        // previous current over R.
        Real vc = v;
        if (R > 0.0) {
            // On the predictor pass the companion values come from the previous time point; later
            // passes use those the last load left in s0.
            const Real* from = (mode & INITPRED) ? s1 : s0;
            const Real ip = from[s.state + SHUNTgeq] * v + from[s.state + SHUNTieq];
            vc = v - R * ip;
        }
        if (!integrate) {
            s0[q] = C * vc;  // transient operating point: the charge only
            // Zeroed companion values make the drop over R zero for the next load that reads them
            // from s0.
            if (R > 0.0) s0[s.state + SHUNTgeq] = s0[s.state + SHUNTieq] = 0.0;
            continue;
        }
        // The predictor pass starts from the previous charge, so the charge has not changed when
        // it is integrated.
        if (mode & INITPRED) {
            s0[q] = s1[q];
        } else {
            s0[q] = C * vc;
            // The first transient load has no earlier point, so the history is given the present
            // charge, and after the integration its current as well.
            if (mode & INITTRAN) s1[q] = s0[q];
        }
        Real geq = 0.0, ceq = 0.0;
        NIintegrate(ckt, &geq, &ceq, C, q);
        if (mode & INITTRAN) s1[q + 1] = s0[q + 1];
        if (R > 0.0) {
            // Eliminates the inner node between R and the capacitor: i = geq * (v - R * i) + ceq
            // gives i = (geq * v + ceq) / (1 + R * geq). With R = 1, geq = 1 and ceq = -2 the fold
            // is 2, leaving 0.5 and -1.
            const Real fold = R * geq + 1.0;
            geq /= fold;
            ceq /= fold;
            s0[s.state + SHUNTgeq] = geq;
            s0[s.state + SHUNTieq] = ceq;
        }
        *s.diag += geq;
        // The constant part of the current leaving the node moves to the right-hand side, hence
        // the minus sign.
        ckt->CKTrhs[s.node] -= ceq;
    }
}

// Each charge may lower *step, so the shunt capacitors take part in step control like device
// charges.
void SHUNTCAPtrunc(sCKTcircuit* ckt, Real* step) {
    for (int k = 0; k < Nshuntcaps; k++) CKTterr(SHUNTCAP[k].state + SHUNTqcap, ckt, step);
}

void SHUNTCAPacLoad(sCKTcircuit* ckt) {
    // The susceptance omega * C goes into the imaginary part, stored right after the real part
    // that diag points to.
    for (int k = 0; k < Nshuntcaps; k++)
        SHUNTCAP[k].diag[1] += ckt->CKTomega * ShuntValue(ckt, SHUNTCAP[k]);
}

// ---- Shunt conductances ----------------------------------------------------------------

void SHUNTRESdestroy() {
    std::free(SHUNTRESposPosptr);
    SHUNTRESposPosptr = nullptr;
    Nshuntress = 0;
}

void SHUNTRESsetup(MatrixFrame* matrix, sCKTcircuit* ckt) {
    SHUNTRESdestroy();
    if (!(ckt->CKTgshunt > 0.0)) return;
    SHUNTRESposPosptr = Allocate<Real*>(CountVoltageNodes(ckt));
    ForVoltageNodes(ckt, [&](sCKTnode* n) {
        // Internal device nodes get no conductance, unlike the capacitors, which have a separate
        // value for them.
        if (!IsInternalNode(n->name))
            SHUNTRESposPosptr[Nshuntress++] = spGetElement(matrix, n->number, n->number);
    });
}

void SHUNTRESload(sCKTcircuit* ckt) {
    if (!(ckt->CKTgshunt > 0.0)) return;
    for (int k = 0; k < Nshuntress; k++) *SHUNTRESposPosptr[k] += ckt->CKTgshunt;
}

// ---- .nodeset enforcement --------------------------------------------------------------

void NodeSetAssertDestroy() {
    std::free(NodeSetAssert);
    NodeSetAssert = nullptr;
    NnodeSetAsserts = 0;
}

// Counts first, then fills; both passes must apply the same flag test or the array would be
// overrun.
void NodeSetAssertSetup(MatrixFrame* matrix, sCKTcircuit* ckt) {
    NodeSetAssertDestroy();
    int count = 0;
    ForVoltageNodes(ckt, [&](sCKTnode* n) {
        if (n->flags & NODE_HAS_NODESET) count++;
    });
    if (count == 0) return;
    NodeSetAssert = Allocate<sNodeSetAssert>(count);
    ForVoltageNodes(ckt, [&](sCKTnode* n) {
        if (!(n->flags & NODE_HAS_NODESET)) return;
        sNodeSetAssert& a = NodeSetAssert[NnodeSetAsserts++];
        a.node = n->number;
        a.diag = spGetElement(matrix, n->number, n->number);
        // Points into the node record, so a later change of the nodeset value is seen by the next
        // load, and the node must outlive this list.
        a.value = &n->nodeset;
    });
}

void StampAssertNodeSets(sCKTcircuit* ckt) {
    const Real g = ckt->CKTnodeSetCond;
    if (!(g > 0.0)) return;
    for (int k = 0; k < NnodeSetAsserts; k++) {
        const sNodeSetAssert& a = NodeSetAssert[k];
        *a.diag += g;
        // Conductance g with the current g * value * CKTsrcFact acts as a source behind a
        // resistance 1/g. For a value of 2 and a factor of 0.5 an otherwise unconnected node
        // settles at 1, so the target follows source stepping.
        ckt->CKTrhs[a.node] += g * *a.value * ckt->CKTsrcFact;
    }
}

// ---- uic by inspection -----------------------------------------------------------------

int UICisDotOpbyInspection(sCKTcircuit* ckt) {
    if (ckt->CKTflags & CKTF_NOOPITER) return 0;  // set by the option "stepgmin"
    if (GotNonZeroIC(ckt) || GotNonZeroInductorDotIC(ckt) || GotNonZeroCapacitorIC(ckt))
        return 0;
    if (DEVnotOKwithUIC(ckt)) return 0;
    return 1;
}

}  // namespace SPICE_NS

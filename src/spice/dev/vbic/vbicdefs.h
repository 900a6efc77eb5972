// The VBIC bipolar transistor (the VBIC 1.2 equations in their isothermal four-terminal
// form: no thermal node, no excess-phase network): records, tables and operations.
//
// Files: vbicparm.cpp (tables, setters), vbicsetup.cpp (setup, temperature, initial
// conditions, destroy), vbiceval.cpp (the branch currents and charges over dual numbers),
// vbicload.cpp (the threaded load, convergence test, truncation), vbicac.cpp (AC load,
// noise, terminal currents and voltages), vbicinfo.cpp (the descriptor).
//
// Eleven nodes: the terminals C, B, E, S and the internal nodes CX (extrinsic collector),
// CI (intrinsic collector), BX (extrinsic base), BI (intrinsic base), EI (intrinsic
// emitter), BP (parasitic base) and SI (intrinsic substrate). Voltages in the state vector
// carry the model's polarity (+1 npn, -1 pnp); currents, conductances and charges there are
// those of the whole device (area x m), with the gmin terms.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// The real model parameters in table order (ids 103 to 210) with their defaults.
#define VBIC_REAL_PARMS(X)                                                                     \
    X(tnom, 27.0) X(rcx, 0.1) X(rci, 0.1) X(vo, 0.0) X(gamm, 0.0) X(hrcf, 1.0) X(rbx, 0.1)    \
    X(rbi, 0.1) X(re, 0.1) X(rs, 0.1) X(rbp, 0.1) X(is, 1e-16) X(nf, 1.0) X(nr, 1.0)          \
    X(fc, 0.9) X(cbeo, 0.0) X(cje, 0.0) X(pe, 0.75) X(me, 0.33) X(aje, -0.5) X(cbco, 0.0)     \
    X(cjc, 0.0) X(qco, 0.0) X(cjep, 0.0) X(pc, 0.75) X(mc, 0.33) X(ajc, -0.5) X(cjcp, 0.0)    \
    X(ps, 0.75) X(ms, 0.33) X(ajs, -0.5) X(ibei, 1e-18) X(wbe, 1.0) X(nei, 1.0) X(iben, 0.0)  \
    X(nen, 2.0) X(ibci, 1e-16) X(nci, 1.0) X(ibcn, 0.0) X(ncn, 2.0) X(avc1, 0.0)              \
    X(avc2, 0.0) X(isp, 0.0) X(wsp, 1.0) X(nfp, 1.0) X(ibeip, 0.0) X(ibenp, 0.0)              \
    X(ibcip, 0.0) X(ncip, 1.0) X(ibcnp, 0.0) X(ncnp, 2.0) X(vef, 0.0) X(ver, 0.0)             \
    X(ikf, 0.0) X(ikr, 0.0) X(ikp, 0.0) X(tf, 0.0) X(qtf, 0.0) X(xtf, 0.0) X(vtf, 0.0)        \
    X(itf, 0.0) X(tr, 0.0) X(td, 0.0) X(kfn, 0.0) X(afn, 1.0) X(bfn, 1.0) X(xre, 0.0)         \
    X(xrbi, 0.0) X(xrci, 0.0) X(xrs, 0.0) X(xvo, 0.0) X(ea, 1.12) X(eaie, 1.12)               \
    X(eaic, 1.12) X(eais, 1.12) X(eane, 1.12) X(eanc, 1.12) X(eans, 1.12) X(xis, 3.0)         \
    X(xii, 3.0) X(xin, 3.0) X(tnf, 0.0) X(tavc, 0.0) X(rth, 0.0) X(cth, 0.0) X(vrt, 0.0)      \
    X(art, 0.1) X(ccso, 0.0) X(qbm, 0.0) X(nkf, 0.5) X(xikf, 0.0) X(xrcx, 0.0) X(xrbx, 0.0)   \
    X(xrbp, 0.0) X(isrr, 1.0) X(xisr, 0.0) X(dear, 0.0) X(eap, 1.12) X(vbbe, 0.0)             \
    X(nbbe, 1.0) X(ibbe, 1e-6) X(tvbbe1, 0.0) X(tvbbe2, 0.0) X(tnbbe, 0.0) X(ebbe, 0.0)       \
    X(dtemp, 0.0) X(vers, 1.2) X(vref, 0.0)

constexpr int kVBICnumRealParms = 108;
constexpr int kVBICnumParms = 7;
constexpr int kVBICnumModParms = 110;
constexpr int kVBICfirstRealId = 103;
constexpr int kVBICnumStates = 62;
constexpr int kVBICnumElements = 51;

// Instance flag word.
enum : uint8_t {
    VBIC_AREA_GIVEN = 0x01,
    VBIC_OFF = 0x02,
    VBIC_ICVBE_GIVEN = 0x04,
    VBIC_ICVCE_GIVEN = 0x08,
    VBIC_TEMP_GIVEN = 0x10,
    VBIC_M_GIVEN = 0x20,
};

// State slots from GENstate.
enum : int {
    VBICvbei = 0, VBICvbex, VBICvbci, VBICvbcx, VBICvbep, VBICvrci, VBICvrbi, VBICvrbp,
    VBICvbcp,
    VBICibe, VBICibe_Vbei,
    VBICibex, VBICibex_Vbex,
    VBICitzf, VBICitzf_Vbei, VBICitzf_Vbci,
    VBICitzr, VBICitzr_Vbci, VBICitzr_Vbei,
    VBICibc, VBICibc_Vbci, VBICibc_Vbei,
    VBICibep, VBICibep_Vbep,
    VBICirci, VBICirci_Vrci, VBICirci_Vbci, VBICirci_Vbcx,
    VBICirbi, VBICirbi_Vrbi, VBICirbi_Vbei, VBICirbi_Vbci,
    VBICirbp, VBICirbp_Vrbp, VBICirbp_Vbep, VBICirbp_Vbci,
    VBICqbe, VBICcqbe, VBICcqbeci,
    VBICqbex, VBICcqbex,
    VBICqbc, VBICcqbc,
    VBICqbcx, VBICcqbcx,
    VBICqbep, VBICcqbep, VBICcqbepci,
    VBICqbeo, VBICcqbeo, VBICgqbeo,
    VBICqbco, VBICcqbco, VBICgqbco,
    VBICibcp, VBICibcp_Vbcp,
    VBICiccp, VBICiccp_Vbep, VBICiccp_Vbci, VBICiccp_Vbcp,
    VBICqbcp, VBICcqbcp,
};
static_assert(VBICcqbcp + 1 == kVBICnumStates);

// Node labels of an instance.
enum : int { VBIC_C = 0, VBIC_B, VBIC_E, VBIC_S, VBIC_CX, VBIC_CI, VBIC_BX, VBIC_BI, VBIC_EI,
             VBIC_BP, VBIC_SI, kVBICnodes };

// Stamp-cache entries one instance adds: one addition per element and per node.
constexpr int kVBICentries = (kVBICnumElements + kVBICnodes) / 2;
static_assert((kVBICnumElements + kVBICnodes) % 2 == 0);

// The matrix elements (row, column), in the order setup requests them.
constexpr int kVBICelements[kVBICnumElements][2] = {
    {VBIC_C, VBIC_C},   {VBIC_B, VBIC_B},   {VBIC_E, VBIC_E},   {VBIC_S, VBIC_S},
    {VBIC_CX, VBIC_CX}, {VBIC_CI, VBIC_CI}, {VBIC_BX, VBIC_BX}, {VBIC_BI, VBIC_BI},
    {VBIC_EI, VBIC_EI}, {VBIC_BP, VBIC_BP}, {VBIC_SI, VBIC_SI}, {VBIC_B, VBIC_E},
    {VBIC_E, VBIC_B},   {VBIC_B, VBIC_C},   {VBIC_C, VBIC_B},   {VBIC_C, VBIC_CX},
    {VBIC_B, VBIC_BX},  {VBIC_E, VBIC_EI},  {VBIC_S, VBIC_SI},  {VBIC_CX, VBIC_CI},
    {VBIC_CX, VBIC_BX}, {VBIC_CX, VBIC_BI}, {VBIC_CX, VBIC_BP}, {VBIC_CI, VBIC_BI},
    {VBIC_CI, VBIC_EI}, {VBIC_BX, VBIC_BI}, {VBIC_BX, VBIC_EI}, {VBIC_BX, VBIC_BP},
    {VBIC_BX, VBIC_SI}, {VBIC_BI, VBIC_EI}, {VBIC_BP, VBIC_SI}, {VBIC_CX, VBIC_C},
    {VBIC_BX, VBIC_B},  {VBIC_EI, VBIC_E},  {VBIC_SI, VBIC_S},  {VBIC_CI, VBIC_CX},
    {VBIC_BI, VBIC_CX}, {VBIC_BP, VBIC_CX}, {VBIC_BX, VBIC_CI}, {VBIC_BI, VBIC_CI},
    {VBIC_EI, VBIC_CI}, {VBIC_BP, VBIC_CI}, {VBIC_BI, VBIC_BX}, {VBIC_EI, VBIC_BX},
    {VBIC_BP, VBIC_BX}, {VBIC_SI, VBIC_BX}, {VBIC_EI, VBIC_BI}, {VBIC_BP, VBIC_BI},
    {VBIC_SI, VBIC_CI}, {VBIC_SI, VBIC_BI}, {VBIC_SI, VBIC_BP},
};

// The nine branch voltages (state slots 0 to 8) as node pairs: vbei, vbex, vbci, vbcx,
// vbep, vrci, vrbi, vrbp, vbcp.
constexpr int kVBICvoltages[9][2] = {
    {VBIC_BI, VBIC_EI}, {VBIC_BX, VBIC_EI}, {VBIC_BI, VBIC_CI}, {VBIC_BI, VBIC_CX},
    {VBIC_BX, VBIC_BP}, {VBIC_CX, VBIC_CI}, {VBIC_BX, VBIC_BI}, {VBIC_BP, VBIC_CX},
    {VBIC_SI, VBIC_BP},
};

// The eleven nonlinear branches: current slot, from node a to node b, and for each
// controlling voltage (index into kVBICvoltages) its derivative slot.
struct sVBICbranch {
    int slot, a, b, n;
    int volt[3];
    int deriv[3];
};
constexpr sVBICbranch kVBICbranches[11] = {
    {VBICibe, VBIC_BI, VBIC_EI, 1, {0}, {VBICibe_Vbei}},
    {VBICibex, VBIC_BX, VBIC_EI, 1, {1}, {VBICibex_Vbex}},
    {VBICitzf, VBIC_CI, VBIC_EI, 2, {0, 2}, {VBICitzf_Vbei, VBICitzf_Vbci}},
    {VBICitzr, VBIC_EI, VBIC_CI, 2, {2, 0}, {VBICitzr_Vbci, VBICitzr_Vbei}},
    {VBICibc, VBIC_BI, VBIC_CI, 2, {2, 0}, {VBICibc_Vbci, VBICibc_Vbei}},
    {VBICibep, VBIC_BX, VBIC_BP, 1, {4}, {VBICibep_Vbep}},
    {VBICirci, VBIC_CX, VBIC_CI, 3, {5, 2, 3}, {VBICirci_Vrci, VBICirci_Vbci, VBICirci_Vbcx}},
    {VBICirbi, VBIC_BX, VBIC_BI, 3, {6, 0, 2}, {VBICirbi_Vrbi, VBICirbi_Vbei, VBICirbi_Vbci}},
    {VBICirbp, VBIC_BP, VBIC_CX, 3, {7, 4, 2}, {VBICirbp_Vrbp, VBICirbp_Vbep, VBICirbp_Vbci}},
    {VBICibcp, VBIC_SI, VBIC_BP, 1, {8}, {VBICibcp_Vbcp}},
    {VBICiccp, VBIC_BX, VBIC_SI, 3, {4, 2, 8}, {VBICiccp_Vbep, VBICiccp_Vbci, VBICiccp_Vbcp}},
};

// The position in kVBICelements of the element (row, column); -1 for none.
struct sVBICelementIndex {
    signed char at[kVBICnodes][kVBICnodes];
    constexpr sVBICelementIndex() : at{} {
        for (auto& row : at)
            for (auto& e : row) e = -1;
        for (int k = 0; k < kVBICnumElements; k++)
            at[kVBICelements[k][0]][kVBICelements[k][1]] = static_cast<signed char>(k);
    }
};
constexpr sVBICelementIndex kVBICelementIndex{};

// What one evaluation of the model gives at a set of branch voltages (the instance's scale
// applied, gmin included): the currents and derivatives of the state slots 9-35 and 54-59, the
// charges with their capacitances, and the terminal-resistor conductances.
struct sVBICeval {
    Real i[VBICirbp_Vbci - VBICibe + 1];
    Real ip[VBICiccp_Vbcp - VBICibcp + 1];
    // Charges (C) and capacitances (F).
    Real qbe, qbex, qbc, qbcx, qbep, qbeo, qbco, qbcp;
    Real cbe, cbeci, cbex, cbc, cbcx, cbep, cbepci, cbeo, cbco, cbcp;
    // Terminal-resistor conductances (S).
    Real gcx, gbx, ge, gs;
};

struct sVBICinstance : sGENinstance {
    int VBICeiNode, VBICbpNode, VBICsiNode;
    Real VBICarea, VBICicVBE, VBICicVCE;
    Real VBICtemp;  // K, without dtemp
    Real VBICm;
    Real VBICvcrit;    // V, for the junction limiting
    Real VBICdevTemp;  // degrees Celsius, dtemp included
    // Temperature-adjusted parameters (per unit device).
    Real tRCX, tRCI, tVO, tGAMM, tRBX, tRBI, tRE, tRS, tRBP, tIS, tNF, tNR, tCJE, tPE, tCJC,
        tCJEP, tPC, tCJCP, tPS, tIBEI, tIBEN, tIBCI, tIBCN, tAVC2, tISP, tIBEIP, tIBENP,
        tIBCIP, tIBCNP, tIKF, tISRR, tVBBE, tNBBE;
    // What every evaluation takes from the temperature-adjusted parameters, formed once per
    // temperature pass (VBICfix): the thermal voltage, the emission voltages n Vt, the
    // reciprocals of the knee and Early parameters (0 where the parameter is not positive),
    // the charge of each depletion junction at its forward corner, the reciprocals of its
    // potential and of 1 - its grading, and those of Vt and of the base and epi resistances.
    struct {
        Real vt;
        Real nvtF, nvtR, nvtEI, nvtEN, nvtCI, nvtCN, nvtFP, nvtCIP, nvtCNP;
        Real iVEF, iVER, iIKF, iIKR, iIKP, iVO, iHRCF, iVTF, iITF;
        Real qloE, qloC, qloS, ipE, ipC, ipS, igE, igC, igS;
        Real ivt, iRCI, iRBI, iRBP;
    } VBICfixed;
    Real* VBICmatrixPtr[kVBICnumElements];  // in kVBICelements order
    int VBICnodes[kVBICnodes];              // Node(label) of every label, set by setup
    uint8_t VBICflags;
    // Capacitances of the last charge evaluation (F): dQbe/dvbei, dQbex/dvbex, dQbc/dvbci,
    // dQbcx/dvbcx, dQbep/dvbep, dQbcp/dvbcp.
    Real VBICcapbe, VBICcapbex, VBICcapbc, VBICcapbcx, VBICcapbep, VBICcapbcp;
    // The charge currents the last load stamped on branches of their own (polarity as the
    // state's): Qbeo from b to e, Qbco from b to c, Qbcx from bi to cx. The terminal
    // currents add them.
    Real VBICiqbeo, VBICiqbco, VBICiqbcx;
    // The last evaluation with what it was made from (the limited branch voltages, the
    // terminal voltages, gmin, gmax and whether it formed the charges): a load that meets the
    // same values to the bit takes it again. This and the kept additions below are cleared
    // by a change of parameters and by the temperature pass.
    struct {
        bool valid;
        bool charges;
        Real v[9], vbe, vbc, gmin, gmax;
        sVBICeval e;
    } VBICkept;
    // Whether the last load took its voltages from the solution, and its terminal voltages.
    bool VBICsolved;
    Real VBICvbeLast, VBICvbcLast;
    // The matrix and right-hand-side additions of the last load (kVBICelements and node
    // label order), kept when it took its voltages from the solution unlimited, with the
    // number of its pass: a load of the same pass at the same voltages adds them again.
    struct {
        bool kept;
        uint64_t pass;
        Real acc[kVBICnumElements];
        Real racc[kVBICnodes];
    } VBICrepeat;

    // The equation number of a node label.
    Real* Element(int row, int col) const {
        return VBICmatrixPtr[kVBICelementIndex.at[row][col]];
    }
    int Node(int label) const {
        switch (label) {
            case VBIC_EI: return VBICeiNode;
            case VBIC_BP: return VBICbpNode;
            case VBIC_SI: return VBICsiNode;
            default: return GENnode[label];
        }
    }
};

struct sVBICmodel : sGENmodel {
    int VBICtype;  // +1 npn, -1 pnp
#define VBIC_FIELD(name, def) Real name;
    VBIC_REAL_PARMS(VBIC_FIELD)
#undef VBIC_FIELD
    // Nominal terminal conductances (S): 1/rcx, 1/rbx, 1/re, 1/rs of the untempered values,
    // 0 unless the resistance was given (or set by the AC preparation) and is nonzero.
    Real gRCX, gRBX, gRE, gRS;
    // (1 - fc)^(-1 - m) of the emitter, collector and substrate gradings me, mc, ms: the slope
    // factor of the depletion charges' linear continuation beyond the forward corner.
    Real fwdPowE, fwdPowC, fwdPowS;
    uint64_t VBICgiven[2];  // bit (id - 103) per real parameter

    bool Given(int index) const { return (VBICgiven[index >> 6] >> (index & 63)) & 1u; }
    void SetGiven(int index) { VBICgiven[index >> 6] |= uint64_t(1) << (index & 63); }
};

// Positions of some real parameters in the table (id - 103).
enum : int {
#define VBIC_INDEX(name, def) kVBIC_##name,
    VBIC_REAL_PARMS(VBIC_INDEX)
#undef VBIC_INDEX
};
static_assert(kVBIC_vref + 1 == kVBICnumRealParms);

extern const std::array<sIFparm, kVBICnumParms> VBICpTable;
extern const std::array<sIFparm, kVBICnumModParms> VBICmPTable;
extern const char* const VBICnoises[14];

extern sDeviceInfo VBICinfo;

int VBICparam(int id, uIFvalue* value, sGENinstance* inst);
int VBICmParam(int id, uIFvalue* value, sGENmodel* model);
bool VBICnonlinear(sGENmodel* models);
// Gives every real parameter the card did not set its default.
void VBICdefaults(sVBICmodel* m);

void VBICsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void VBICtemp(sGENmodel* models, sCKTcircuit* ckt);
void VBICload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void VBICconvTest(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void VBICtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void VBICaccept(sCKTcircuit* ckt, sGENmodel* models);
void VBICacLoad(sGENmodel* models, sCKTcircuit* ckt);
int VBICnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
void VBICgetic(sGENmodel* models, sCKTcircuit* ckt);
void VBICdestroy(sGENmodel** models);

// The branch currents, charges and their derivatives of one instance at the nine branch
// voltages (polarity frame) and the terminal voltages vbe, vbc, for the whole device
// (area x m) with the gmin terms; gmax (S) caps the conductance of every junction, which
// continues along its tangent beyond. Current and derivative slots follow the state layout:
// i[k] is the value of state slot VBICibe + k for the slots VBICibe..VBICirbp_Vbci, and
// ip[k] of VBICibcp + k.

// Forms VBICfixed of an instance after its temperature pass.
void VBICfix(const sVBICmodel* m, sVBICinstance* q);
void VBICevaluate(const sVBICmodel* m, const sVBICinstance* q, const Real v[9], Real vbe,
                  Real vbc, Real gmin, Real gmax, bool charges, sVBICeval* out);

Real VBIC_ic(sCKTcircuit* ckt, sGENinstance* inst);
Real VBIC_ib(sCKTcircuit* ckt, sGENinstance* inst);
Real VBIC_is(sCKTcircuit* ckt, sGENinstance* inst);
Real VBIC_ie(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex VBIC_cplxIc(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex VBIC_cplxIb(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex VBIC_cplxIs(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex VBIC_cplxIe(sCKTcircuit* ckt, sGENinstance* inst);
Real VBIC_vce(sCKTcircuit* ckt, sGENinstance* inst);
Real VBIC_vbe(sCKTcircuit* ckt, sGENinstance* inst);
Real VBIC_vse(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS

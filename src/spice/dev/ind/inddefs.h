// The inductor (L cards) and mutual inductance (K cards) families.
//
// Files: indparm.cpp (tables, setters), indsetup.cpp (setup passes, temperature, branches,
// .ic currents, the core's topology queries), indload.cpp (pre-load, load, truncation,
// acceptance), indac.cpp (AC load and noise), indquery.cpp (outputs, destroy),
// indinfo.cpp (descriptors), mut.cpp (mutual inductance), indtopo.cpp (coupled-inductor
// topology check).
//
// A linear inductor normally has a branch-current equation (its index in GENnode[2]); a
// plain uncoupled one is stamped instead as a Norton equivalent across its terminals (the
// no-branch form) with at least 1 mOhm in series. Inductors on a hysteretic core carry it
// embedded in the record.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/core/core.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

struct sINPparseTree;

// Instance given and status word (INDflags).
enum : uint32_t {
    IND_NOBRANCH = 0x1,  // stamped as a Norton equivalent, no branch equation
    IND_IND_GIVEN = 0x2,
    IND_IC_GIVEN = 0x4,
    IND_RSER_GIVEN = 0x8,
    IND_RPAR_GIVEN = 0x10,
    IND_M_GIVEN = 0x20,
    IND_DOTIC_GIVEN = 0x40,
    IND_TNOM_GIVEN = 0x80,
    IND_TEMP_GIVEN = 0x100,
    IND_TRELLOCAL_GIVEN = 0x200,
    IND_TRELGLOBAL_GIVEN = 0x400,
    IND_CPAR = 0x800,  // a nonzero Cpar is present
    IND_NOISELESS = 0x1000,
    IND_CORE = 0x2000,  // some core parameter was given
    IND_FLUX_GIVEN = 0x4000,
    IND_SET_UP = 0x8000,  // elements made by this setup (cleared by INDsetup1)
};

// State slots from GENstate.
enum : int {
    INDcurrent = 0,   // current (flux and core inductors), A
    INDflux = 1,      // flux linkage, Wb
    INDvolt = 2,      // its derivative, V
    INDnbFlux = 3,    // no-branch form: flux
    INDnbVolt = 4,    //   its derivative
    INDnbVeq = 5,     //   companion voltage
    INDnbZ = 6,       //   series impedance
    INDnbG = 7,       //   conductance
    INDnbI = 8,       //   current
    INDqpar = 9,      // Cpar charge
    INDcparI = 10,    // its current
    INDnumStates = 11,
};

// Stamp cache entries made room for per instance.
constexpr int kINDstampEntries = 8;
// Parallel conductance of a damped inductor without Rpar: at least tau x m / L.
constexpr Real MinInductorTau = 1e-12;

struct sINDinstance : sGENinstance {
    Real INDhc, INDbs, INDbr;  // A/m, T, T (absolute values)
    Real INDtabs;              // K, "temp"/"t_abs"
    Real INDtrelGlobal;        // K offset
    Real INDtrelLocal;         // K offset
    Real INDtnom;              // K
    Real INDtemp;              // K, set by temp
    Real INDtc1, INDtc2, INDthc, INDtbs, INDtbr;
    Real INDinduct;            // H per device (core: the core's inductance after setup)
    Real INDinductT;           // H at temperature; flux/core: incremental of the last evaluation
    Real INDinitCond;          // A, "ic"
    Real INDdotIC;             // A, .ic current
    Real INDrser;              // ohm
    Real INDrpar;              // ohm
    Real INDgpar;              // S, in the DC and transient loads (with the damping)
    Real INDgparAC;            // S, in the AC and noise loads (no damping in such a run)
    Real INDcpar;              // F
    Real INDm;
    Real INDg;                 // S, Norton conductance of the last load (outputs)
    Real INDi;                 // A, Norton current of the last load
    Real* INDposBrPtr;         // (n+,br)
    Real* INDnegBrPtr;         // (n-,br)
    Real* INDbrNegPtr;         // (br,n-)
    Real* INDbrPosPtr;         // (br,n+)
    Real* INDbrBrPtr;          // (br,br)
    Real* INDposPosPtr;        // (n+,n+)
    Real* INDnegNegPtr;        // (n-,n-)
    Real* INDposNegPtr;        // (n+,n-)
    Real* INDnegPosPtr;        // (n-,n+)
    sINPparseTree* INDfluxTree;  // "flux" (owned)
    int INDfluxX;                // position of "x" among the flux variables, -1 when absent
    uint32_t INDflags;
    Core INDcore;

    int posNode() const { return GENnode[0]; }
    int negNode() const { return GENnode[1]; }
    int branch() const { return GENnode[2]; }
    bool noBranch() const { return INDflags & IND_NOBRANCH; }
    bool nonlinear() const { return INDflags & (IND_CORE | IND_FLUX_GIVEN); }
};

struct sINDmodel : sGENmodel {};

struct sMUTinstance : sGENinstance {
    Real MUTcoupling;        // k, within +-0.999999999
    Real MUTfactor;          // M, henries
    char* MUTindName1;       // names as the parser interned them (not owned)
    char* MUTindName2;
    sINDinstance* MUTind1;   // resolved at setup
    sINDinstance* MUTind2;
    Real* MUTbr1br2Ptr;
    Real* MUTbr2br1Ptr;
    uint32_t MUTflags;
};

struct sMUTmodel : sGENmodel {};

enum : uint32_t { MUT_K_GIVEN = 0x1, MUT_IND1_GIVEN = 0x2, MUT_IND2_GIVEN = 0x4 };

constexpr Real kMUTmaxCoupling = 0.999999999;

constexpr int kINDnumParms = 32;
constexpr int kMUTnumParms = 4;
extern const std::array<sIFparm, kINDnumParms> INDpTable;
extern const std::array<sIFparm, kMUTnumParms> MUTpTable;
extern const sDEVparmTable<sINDinstance, uint32_t> INDparms;

extern sDeviceInfo INDinfo;
extern sDeviceInfo MUTinfo;

bool INDnonlinear(sGENmodel* models);
int INDparam(int id, uIFvalue* value, sGENinstance* inst);
int INDask(sGENinstance* inst, int id, uIFvalue* value);
void INDsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void INDtemp(sGENmodel* models, sCKTcircuit* ckt);
void INDload(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
void INDtrunc(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* thread);
int INDfindBr(sCKTcircuit* ckt, sGENmodel* models, const char* name);
void INDacLoad(sGENmodel* models, sCKTcircuit* ckt);
void INDaccept(sCKTcircuit* ckt, sGENmodel* models);
void INDdestroy(sGENmodel** models);
// Under uic: puts each inductor's initial current (0 when none is given) into its branch
// row of the starting solution.
void INDgetic(sGENmodel* models, sCKTcircuit* ckt);
int INDnoise(int mode, sGENmodel* models, sCKTcircuit* ckt, sNdata* data, Real* totalDensity);
Real INDenergy(sCKTcircuit* ckt, sGENinstance* inst);

Real INDcurrentSense(sCKTcircuit* ckt, sGENinstance* inst);
Real INDstate(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex INDcplxCurrent(sCKTcircuit* ckt, sGENinstance* inst);
Real INDvoltage(sCKTcircuit* ckt, sGENinstance* inst);
Real INDiserLoss(sCKTcircuit* ckt, sGENinstance* inst);
Real INDvserLoss(sCKTcircuit* ckt, sGENinstance* inst);
Real INDiparLoss(sCKTcircuit* ckt, sGENinstance* inst);

// The inductor current (branch, or the no-branch Norton reconstruction) from x.
Real INDinductorCurrent(const sCKTcircuit* ckt, const sINDinstance* l, const Real* x);

void INDsetup1(sGENmodel* inductorModels, sCKTcircuit* ckt);
void INDpreLoad(sCKTcircuit* ckt);
void SetInductorDotIC(sCKTcircuit* ckt, char* name, Real current);
bool GotNonZeroInductorDotIC(sCKTcircuit* ckt);
bool IsNotCoupled(sCKTcircuit* ckt, sGENinstance* inst);
bool NotMentionedInInductor(sCKTcircuit* ckt, int node);
void RemoveInstanceFromInductor(sCKTcircuit* ckt, sGENinstance* inst);

int MUTparam(int id, uIFvalue* value, sGENinstance* inst);
void MUTsetup1(sGENmodel* mutualModels, sCKTcircuit* ckt);
void MUTsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void MUTacLoad(sGENmodel* models, sCKTcircuit* ckt);
void MUTdestroy(sGENmodel** models);
Real MUTenergy(sCKTcircuit* ckt, sGENinstance* inst);

void CheckForNonPhysicalXformers(sCKTcircuit* ckt);

// Flux expressions: derivatives, sharing and conversions at setup; the flux and d flux / dx
// at the current x (the present solution for every other variable).
void INDprepareFlux(sINDinstance* l, sCKTcircuit* ckt);
bool INDevaluateFlux(sCKTcircuit* ckt, sINDinstance* l, Real x, Real* flux, Real* dFluxdx);

// Building blocks of the topology check.
struct sCOUPLING {
    int group;          // -1 until assigned
    const char* name1;  // inductor names as the instances hold them
    const char* name2;
    Real k;
};
void PropagateCore(const sCOUPLING* coupling, sCOUPLING* table, int count);
int IdxFromName(const char* name, const char* const* list);
// Determinant of C - lambda I (n x n, rows of C), by elimination with partial pivoting on
// the work rows; C is left unchanged.
Real EigenDeterminate(Real** C, Real** work, int n, Real lambda);

}  // namespace SPICE_NS

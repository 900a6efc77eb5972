// Transfer function analysis.
#include "spice/precision.h"

#include "spice/ckt/tfan.h"

#include "spice/ckt/acan.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/cktop.h"
#include "spice/ckt/devfamily.h"
#include "spice/dev/devsup/devext.h"
#include "spice/fte/outplot.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace SPICE_NS {

namespace {

// A null node maps to entry 0, the ground slot, so an output without a negative node is measured
// against ground.
int NodeNumber(const sCKTnode* n) { return n ? n->number : 0; }

// Clears entries 0 to size inclusive, because equations are numbered from 1 and entry 0 is ground.
// It runs before each excitation, since the stamps are added to whatever the vector holds.
void ZeroRhs(sCKTcircuit* ckt) {
    const int size = CKTextEqCount(ckt);
    for (int i = 0; i <= size; i++) ckt->CKTrhs[i] = 0.0;
}

// Reuses the factors already in the matrix, so it can be called again for another excitation; the
// solution replaces the excitation in CKTrhs. Entry 0 is reset because a stamp on a grounded
// terminal lands there, and later reads expect ground to be 0 V.
void Solve(sCKTcircuit* ckt) {
    spSolve(ckt->CKTmatrix, ckt->CKTrhs);
    ckt->CKTrhs[0] = 0.0;
}

// The resistance a unit voltage in a branch sees: -1 over the branch current (which flows
// into the source's positive terminal), 1e20 for a branch that carries nothing.
Real BranchResistance(Real current) {
    // A 1 V excitation driving 1 mA into a load gives a branch current of -1e-3 and so 1000 ohms.
    // The threshold also keeps a zero current out of the division.
    return std::fabs(current) < 1e-20 ? Real(1e20) : Real(-1.0) / current;
}

}  // namespace

int TFsetParm(sCKTcircuit* ckt, TFan* job, int id, uIFvalue* value) {
    (void)ckt;
    // Setting either output node selects a voltage output and setting an output source selects a
    // current output, so the last one set wins. Strings are kept as pointers, not copied, and must
    // outlive their use by the job.
    switch (id) {
        case 1:
        case 2:
            (id == 1 ? job->TFoutPos : job->TFoutNeg) = value->nValue;
            job->TFflags = uint8_t((job->TFflags & ~TF_OUT_MASK) | TF_OUT_VOLTAGE);
            return 0;
        case 3:
            job->TFoutSrc = value->sValue;
            job->TFflags = uint8_t((job->TFflags & ~TF_OUT_MASK) | TF_OUT_CURRENT);
            return 0;
        case 4: job->TFinSrc = value->sValue; return 0;
        case 5: job->TFoutName = value->sValue; return 0;
        default: return -1;
    }
}

int TFsetParmJob(sCKTcircuit* ckt, sJOB* job, int id, uIFvalue* value) {
    return TFsetParm(ckt, static_cast<TFan*>(job), id, value);
}

int TFanalJob(sCKTcircuit* ckt, int restart) {
    (void)restart;
    return TFanal(ckt);
}

// Finds the operating point, then solves the linearized circuit once for gain and input resistance
// and, unless input and output are the same source, once more for output resistance. A failure
// returns its code before any plot is begun.
int TFanal(sCKTcircuit* ckt) {
    auto* job = static_cast<TFan*>(ckt->CKTcurJob);
    acdetail::SingleThreadedSmallSignal();
    acdetail::CheckTimeDomainModel(".tf");

    const long uic = ckt->CKTmode & MODEUIC;
    const int error =
        CKTop(ckt, uic | MODEDCOP | INITJCT, uic | MODEDCOP | INITFLOAT, ckt->CKTdcMaxIter);
    ckt->CKTnodeSetCond = 0.0;
    if (error) return error;
    if (OpFoundByPseudoTran) {
        // The factored matrix holds the pseudo-transient's companion stamps: load and factor
        // the DC Jacobian at the point found before the unit excitations use it.
        ckt->CKTmode = uic | MODEDCOP | INITFLOAT;
        CKTload(ckt);
        if (const int e = spFactor(ckt->CKTmatrix); e != OK) return e;  // 8: singular
    }

    acdetail::WriteSaveBiasAtOp(ckt);
    acdetail::WriteCompanionOp(ckt, true);

    // The input source: a current source first, then a voltage source.
    const char* inName = job->TFinSrc ? job->TFinSrc : "";
    int type = DEV_ISRC;
    sGENinstance* in = nullptr;
    // The input kind is determined afresh on each call; the output bits stay as the setter left
    // them.
    job->TFflags &= uint8_t(~(TF_IN_VSRC | TF_IN_ISRC));
    if (CKTfndDev(ckt, &type, &in, inName, nullptr, nullptr) == OK && in) {
        job->TFflags |= TF_IN_ISRC;
    } else {
        // The lookup receives type and in by address, so both are set again before the second
        // search.
        type = DEV_VSRC;
        in = nullptr;
        if (CKTfndDev(ckt, &type, &in, inName, nullptr, nullptr) != OK || !in) {
            SpiceError("Transfer function source %s not in circuit", inName);
            return E_NODEV;
        }
        job->TFflags |= TF_IN_VSRC;
        if (DEVaskRealParm(DEV_VSRC, in, DEVinstanceParmId(DEV_VSRC, "rser"), 0.0) != 0.0) {
            SpiceError(".tf error: Voltage source, \"%s\", can not have non-zero Rser.",
                       Cap(inName));
            return E_BADPARM;
        }
    }
    const bool currentOut = (job->TFflags & TF_OUT_MASK) == TF_OUT_CURRENT;
    int outBranch = 0;
    if (currentOut) {
        // An output source without a branch would read the ground entry: refuse it.
        outBranch = job->TFoutSrc ? CKTfndBranch(ckt, job->TFoutSrc) : 0;
        if (outBranch == 0) {
            SpiceError("Transfer function source %s not in circuit",
                       job->TFoutSrc ? job->TFoutSrc : "");
            return E_NODEV;
        }
    }

    // First solve: a unit excitation of the input.
    Real* rhs = ckt->CKTrhs;
    ZeroRhs(ckt);
    int inPos = 0, inNeg = 0, inBranch = 0;
    if (job->TFflags & TF_IN_ISRC) {
        inPos = in->GENnode[0];
        inNeg = in->GENnode[1];
        rhs[inPos] -= 1.0;  // 1 A drawn from n+ and delivered into n-
        rhs[inNeg] += 1.0;
    } else {
        inBranch = CKTfndBranch(ckt, inName);
        rhs[inBranch] += 1.0;  // 1 V
    }
    Solve(ckt);
    rhs = ckt->CKTrhs;

    // The names: the trash list owns them.
    char* names[3];
    // The order of the names must match values[]: gain, input resistance, output resistance.
    names[0] = IFnewUid(nullptr, "Transfer_function", 32, nullptr);
    names[1] = IFnewUid(inName, "Input_impedance", 32, nullptr);
    if (currentOut) {
        names[2] = IFnewUid(job->TFoutSrc, "Output_impedance", 32, nullptr);
    } else {
        const std::string text =
            std::string("output_impedance_at_") + (job->TFoutName ? job->TFoutName : "");
        names[2] = IFnewUid(nullptr, text.c_str(), 32, nullptr);
    }
    sRunDesc* plot = BeginPlot(ckt, job->JOBname, nullptr, 3, names, PLOT_REAL, 1);

    const int pos = NodeNumber(job->TFoutPos), neg = NodeNumber(job->TFoutNeg);
    Real values[3];
    // Both results are read now because the second excitation overwrites the vector. For a 1 V
    // input into a divider of two 1k resistors, the output entry is 0.5 and the branch current
    // -0.5 mA, giving gain 0.5 and input resistance 2000.
    values[0] = currentOut ? rhs[outBranch] : rhs[pos] - rhs[neg];
    values[1] = (job->TFflags & TF_IN_ISRC) ? rhs[inNeg] - rhs[inPos]
                                            : BranchResistance(rhs[inBranch]);

    // With one source as both input and output, the second excitation would repeat the first, so
    // its result is reused. TFoutSrc is non-null here, as a current output without a branch has
    // already returned.
    if (currentOut && job->TFinSrc && std::strcmp(job->TFoutSrc, job->TFinSrc) == 0) {
        values[2] = values[1];
    } else {
        // Clearing the vector also removes the input excitation, so the output is driven alone.
        ZeroRhs(ckt);
        if (currentOut) {
            rhs[outBranch] += 1.0;
        } else {
            rhs[pos] -= 1.0;
            rhs[neg] += 1.0;
        }
        Solve(ckt);
        // The stamps draw 1 A from pos and deliver it into neg, hence neg minus pos. In the
        // divider above, pos falls to -500 V, giving 500 ohms.
        values[2] = currentOut ? BranchResistance(rhs[outBranch]) : rhs[neg] - rhs[pos];
    }

    // Without a plot the results are dropped and the call still returns 0.
    if (plot) {
        uIFvalue v;
        v.v.numValue = 3;
        v.v.vec.rVec = values;
        UpdatePlot(plot, 0.0, &v);
        EndPlot(plot);
    }
    return 0;
}

void TFregister() {
    // The size must be that of TFan, not sJOB, because the setter writes the fields that follow
    // the common head.
    CKTregisterAnalysis(ANAL_TF, TFsetParmJob, nullptr, nullptr, TFanalJob, int(sizeof(TFan)));
}

}  // namespace SPICE_NS

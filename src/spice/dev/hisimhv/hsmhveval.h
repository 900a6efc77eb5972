// The HiSIM-HV bias evaluation over dual numbers: every quantity carries its derivatives by
// the internal voltages and the device temperature (the channel's quantities) and, where they
// reach it, by the external voltages, so the Jacobian of the load comes from one pass. The surface-potential Newton iterations run on plain
// values; their solutions take their derivatives by the implicit-function rule.
#pragma once

#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4dual.h"
#include "spice/dev/hisimhv/hsmhvdefs.h"
#include "spice/dev/hisimhv/hsmhvdual.h"

#include <type_traits>

namespace SPICE_NS {

namespace hsmhv {

// The independent variables of the evaluation.
enum : int { kVbs, kVds, kVgs, kT, kVdse, kVgse, kVbse, kVsubs, kVars };
// The slopes of every variable, and those of the first four (the internal voltages and the
// temperature), which are all that the channel's equations reach.
using D = Dual<Real, kVars>;
static_assert(kVbs < 4 && kVds < 4 && kVgs < 4 && kT < 4);

// A quantity of the channel with all eight slopes (the other four zero).
inline D Wide(const C& x) {
    D r(x.v);
    for (int k = 0; k < 4; k++) r.d[k] = x.d[k];
    return r;
}

// A quantity that only the external voltages reach (the series resistances and the drift
// resistance without self-heating) is formed over the four-slope dual with its slots shifted:
// slot j there is slot kVdse + j here. With all eight slopes (the other four zero):
static_assert(kVdse == 4 && kVgse == 5 && kVbse == 6 && kVsubs == 7 && kVars == 8);
inline D FromExternal(const C& x) {
    D r(x.v);
    for (int k = 0; k < 4; k++) r.d[kVdse + k] = x.d[k];
    return r;
}

// The oriented, type-signed voltages of one evaluation (the load forms them).
struct sBias {
    Real vdse, vgse, vbse;  // external, against the source terminal
    Real vds, vgs, vbs;     // internal
    Real vbsJct, vbdJct, vsubs, deltaT;
};

// Where the source-end solution lies.
enum class Zone : int { accumulation, noInversion, weak = 1, transition = 2, strong = 3 };

// One bulk junction: current (bulk to the diffusion) with its conductance and temperature
// derivative, depletion charge with its capacitance and temperature derivative; gmin and the
// multiplier not applied.
struct sJunction {
    Real i, g, iT, q, cap, qT;
};

static_assert(std::is_same_v<C, decltype(sHSMHVinstance::tvDual.beta)>);

// An exponential kept for a second call at the same argument.
struct sExpMemo {
    Real arg, value;
    bool set;
};

// The stages' results handed from one to the next. A record starts with every result 0,
// except those that every evaluation forms before anything reads them (the first stages of
// the channel and the stages the load always runs write them), which start unset.
struct sEval {
    sEval()
        : tv(nullptr), T(DualUnset{}), beta(DualUnset{}), invBeta(DualUnset{}),
          vbsc(DualUnset{}), vzadd(DualUnset{}), vbsz(DualUnset{}), vdsz(DualUnset{}),
          vgsz(DualUnset{}), fsym(DualUnset{}), cox(DualUnset{}), invCox(DualUnset{}),
          fac1(DualUnset{}), fac1sq(DualUnset{}), pb2eff(DualUnset{}), pbsum(DualUnset{}),
          dVth(DualUnset{}), dPpg(DualUnset{}), vgp(DualUnset{}), dVthSC(DualUnset{}),
          dVthLP(DualUnset{}), rdHigh(DualUnset{}), rsLow(DualUnset{}), zone(), noInv(),
          expSource(), expDrain(), idd(DualUnset{}), psdl(DualUnset{}), lred(DualUnset{}),
          lch(DualUnset{}), qdrat(DualUnset{}), muun(DualUnset{}), mu(DualUnset{}),
          ids(DualUnset{}), igidl(DualUnset{}), igisl(DualUnset{}), pzadd(DualUnset{}),
          isub(DualUnset{}), idsIbpc(DualUnset{}), igate(DualUnset{}), igs(DualUnset{}),
          igd(DualUnset{}), igb(DualUnset{}), qy(DualUnset{}), sqy(DualUnset{}),
          tau(DualUnset{}), taub(DualUnset{}), qdI(DualUnset{}), qsI(DualUnset{}),
          qgI(DualUnset{}), qbI(DualUnset{}), covConstS(), covConstD(), jd(), js(),
          vdsatOut() {}
    const sHSMHVtempVals<C>* tv;  // the instance's, at the temperature of the evaluation
    // Preparation.
    C T, beta, invBeta;
    C vbsc, vzadd, vbsz, vdsz, vgsz;
    Real vbsBnd, vbsMax;  // the bound and the maximum of the body-bias clamp
    C fsym, cox, invCox, fac1, fac1sq, pb2eff, pbsum, dVth, dPpg, vgp, dVthSC, dVthLP;
    Real vth;  // the threshold estimate of the start values (no derivatives needed)
    int reuse;
    Real dVbs, dVds, dVgs, dTemp, dVbs2, dVds2, dVgs2;
    int corsrdEff;
    // The external series resistances (with corsrd 1 or 3): of the terminal at the higher and
    // at the lower potential, and whether the higher one is the physical drain.
    D rdHigh, rsLow;
    bool extForward;
    // Surface potentials and the channel.
    Zone zone;
    bool noInv, ps0Converged, pslConverged;
    int ps0Passes, pslPasses;
    C ps0, psl, pds, chi, chiL;
    C bulk0;  // exp(beta Vbsc) of the source-end equation
    // The carrier exponentials of the two ends' equations, shared by the solution's
    // derivatives and the terms at the solution.
    sExpMemo expSource, expDrain;
    C xi0, xi0p12, xi0p32, xil, xilp12, xilp32, qb0, qn0, vgvt, wD2;
    C vdsat, vdseff;
    C eta, f00, f10, f30, fdd, idd;
    C psdl, lred, lch, qbu, qiu, qdrat, alpha;
    C muun, mu, ey;
    D ids;  // the channel current after the drift-region correction
    C igidl, igisl;  // gate-induced drain and source leakage (drain end and source end to bulk)
    // The symmetry potential added to Ps0 by the substrate and gate currents.
    C pzadd;
    // Impact-ionisation current from the drain end to the bulk, and the channel current it
    // adds through the bulk-potential change.
    D isub, idsIbpc;
    // Gate tunnelling: to the channel, at the source and drain edges (gate to the end) and to
    // the bulk (as the bulk-to-gate current).
    C igate, igs, igd, igb;
    // The lateral-field charge (gate to drain) and the slope of the drain-end potential it uses.
    C qy, sqy;
    // The non-quasi-static delays of the inversion and the bulk charge.
    C tau, taub;
    // The squared gate overdrive at the source and the drain end for the induced gate noise.
    Real ksi00, ksiL, ksi0L;
    bool ignOk;
    Real mud;  // the drain-end mobility of the thermal noise
    // Device charges of the channel (drain, source, gate and bulk), the junctions, and the
    // saturation estimate.
    C qdI, qsI, qgI, qbI;
    // The overlap charges of the two ends (source end S, drain end D, of the oriented
    // device): the simple and the surface-potential models at the internal biases, the
    // external part of the latter, and the constant overlap capacitances.
    C qovSimpleS, qovSimpleD, qovS, qovD, qbovS, qbovD;
    D qovSext, qovDext;
    Real covConstS, covConstD;
    sJunction jd, js;
    Real vdsatOut;
};

// The junction diodes at the junction voltages of the bias. On a processor with AVX2 this and
// EvaluateChannel run a build of their stages for it (the same bits); `baseline` takes the
// baseline build whatever the processor.
void EvaluateJunctions(const sHSMHVmodel* m, const sHSMHVinstance* h, const sBias& bias,
                       sEval& e, bool baseline = false);
// The flicker, channel thermal and induced gate noise coefficients (written into the
// instance); cgSum is the sum of the gate charge's derivatives by Vds, Vgs and Vbs.
void NoiseCoefficients(const sHSMHVmodel* m, sHSMHVinstance* h, const sBias& bias, sEval& e,
                       Real cgSum);
// The lateral-field charge.
void LateralFieldCharge(const sHSMHVmodel* m, const sHSMHVinstance* h, const sBias& bias,
                        sEval& e);
// The non-quasi-static delays for the analysis mode.
void NqsTimeConstants(const sHSMHVmodel* m, long ckMode, sEval& e);
// The body reference and the body coefficient left behind by the overlap stage for the
// flicker noise and the saturation estimate: those of the channel, except that each end with
// the doped-region overlap model sets its own coefficient and, with an external-bias share
// (cvdsover not 0), the clamped external body bias; the drain end decides when both do.
void OverlapReferences(const sHSMHVmodel* m, const sHSMHVinstance* h, const sBias& bias,
                       const sEval& e, Real& vbsc, Real& fac1);
// The overlap charges of both ends.
void EvaluateOverlap(const sHSMHVmodel* m, const sHSMHVinstance* h, const sBias& bias, sEval& e);
// The channel's device charges, the saturation estimate and the negative-conductance check.
void EvaluateCharges(const sHSMHVmodel* m, const sHSMHVinstance* h, const sBias& bias,
                     sEval& e);

// The evaluation up to the drain current.
void EvaluateChannel(const sHSMHVmodel* m, sHSMHVinstance* h, const sBias& bias, Real ckTemp,
                     sEval& e, bool baseline = false);

// The residual of the surface-potential equation at the source (vd = 0) or the drain end
// (vd = Vdseff) for a surface potential psi, over the scalar of the call.
template <class S>
S SurfaceResidual(const S& psi, const S& vgp, const S& vbsc, const S& vd, const S& beta,
                  const S& fac1, const S& cnst1, bool sourceEnd);

// Stores what the next evaluation of the instance reuses.
void StorePrevious(sHSMHVinstance* h, const sBias& bias, const sEval& e);

}  // namespace hsmhv

}  // namespace SPICE_NS

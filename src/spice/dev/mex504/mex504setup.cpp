// Mextram 504 setup (defaults, clamps, multiplicity, states, internal nodes, matrix
// elements), the temperature mapping, initial conditions and destroy.
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/mex504/mex504defs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

// The temperature mapping uses this ratio, and only the critical voltages at the end of MEX504temp
// use the next one. The two differ from the fifth digit on, so merging them would shift results
// slightly.
constexpr Real kKoverQmodel = 8.617086918058125e-05;  // 1.3806226e-23 / 1.6021918e-19
constexpr Real kKoverQcrit = 8.617342301212761e-05;

// The elements 12 to 27 are requested in this order.
constexpr int kRequestOrder[kMEX504numElements] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 16, 18, 14, 15,
    17, 19, 20, 22, 23, 24, 21, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
    36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53};

}  // namespace

void MEX504setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    for (auto* m = static_cast<sMEX504model*>(models); m;
         m = static_cast<sMEX504model*>(m->GENnextModel)) {
        // The defaults and clamps must come first, because the node and element choices below test
        // the final values of the resistances and of cbco and cbeo.
        MEX504defaultsAndClamps(m);
        for (auto* q = static_cast<sMEX504instance*>(m->GENinstances); q;
             q = static_cast<sMEX504instance*>(q->GENnextInstance)) {
            const int c = q->GENnode[MEX_C], b = q->GENnode[MEX_B], e = q->GENnode[MEX_E],
                      s = q->GENnode[MEX_S];
            AddFloatingNodeConnection(b, c);
            AddFloatingNodeConnection(b, e);
            AddFloatingNodeConnection(e, c);
            AddFloatingNode(s);
            if (!(q->instFlags & MEX504_M_GIVEN)) q->m = 1.0;
            if (!(q->instFlags & MEX504_AREA_GIVEN)) q->area = 1.0;
            // The negated comparison also catches a NaN, so zero, negative and NaN values all
            // become 1. MEX504temp divides by the multiplicity and relies on it being above zero.
            if (!(q->m > 0.0)) q->m = 1.0;
            if (!(q->area > 0.0)) q->area = 1.0;
            // The area is folded into the multiplicity, which is the one scale factor MEX504temp
            // reads: m = 2 with area = 3 gives 6.
            q->m *= q->area;
            // Each instance keeps the index of its first state and moves the shared counter on by
            // its own block, so blocks do not overlap.
            q->GENstate = *numStates;
            *numStates += kMEX504numStates;

            // Internal nodes; a resistance of exactly zero joins the node to the one outside
            // it (a NaN counts as nonzero), a node already made stays.
            auto node = [&](int& slot, Real r, int outside, const char* suffix) {
                if (r == 0.0)
                    slot = outside;
                else if (slot == 0)
                    slot = CKTmkVolt(ckt, q->GENname, suffix)->number;
            };
            node(q->e1Node, m->re, e, "e1");
            // The collector chain has to be built from the outside in, c3, then c4, then c1,
            // because each call reads the slot filled by the one before. With rcc nonzero, rcblx
            // zero and rcbli zero, c4 and c1 both end up on the c3 node; with all three at zero
            // they all land on the collector terminal.
            node(q->GENnode[MEX_C3], m->rcc, c, "c3");
            node(q->b1Node, m->rbc, b, "b1");
            node(q->GENnode[MEX_C4], m->rcblx, q->GENnode[MEX_C3], "c4");
            node(q->GENnode[MEX_C1], m->rcbli, q->GENnode[MEX_C4], "c1");
            // b2 and c2 have no resistance that could remove them. The constant 1.0 forces a node
            // of their own, and the outside node 0 is not used.
            node(q->b2Node, 1.0, 0, "b2");
            node(q->GENnode[MEX_C2], 1.0, 0, "c2");

            for (int k : kRequestOrder) {
                // These four elements exist only for a positive overlap capacitance. When they are
                // skipped their matrixPtr entries are not written, so code that stamps them has to
                // apply the same test.
                if ((k == 50 || k == 51) && !(m->cbco > 0.0)) continue;
                if ((k == 52 || k == 53) && !(m->cbeo > 0.0)) continue;
                q->matrixPtr[k] = spGetElement(matrix, q->Node(kMEX504elements[k][0]),
                                               q->Node(kMEX504elements[k][1]));
            }
        }
    }
}

// This runs after MEX504setup, since it needs the clamped parameters and the multiplicity with the
// area in it. Parameters are first mapped from TR to TK for a single device, then scaled by the
// multiplicity, and the derived values are taken last from the scaled results. At TK = TR the
// power and exponential factors are 1.
void MEX504temp(sGENmodel* models, sCKTcircuit* ckt) {
    Real dx, dw;
    for (auto* m = static_cast<sMEX504model*>(models); m;
         m = static_cast<sMEX504model*>(m->GENnextModel))
        for (auto* q = static_cast<sMEX504instance*>(m->GENinstances); q;
             q = static_cast<sMEX504instance*>(q->GENnextInstance)) {
            if (!(q->instFlags & MEX504_TEMP_GIVEN)) q->temp = ckt->CKTtemp;
            const Real TR = std::clamp(m->tref, Real(0.0), Real(1300.0));
            // The device temperature comes from the circuit temperature plus dta. The instance's
            // own temp enters only the critical voltages at the end. A NaN passes through clamp
            // and is caught by the negated test below.
            const Real TK = std::clamp(ckt->CKTtemp + m->dta, Real(0.0), Real(1300.0));
            // At 0 K the thermal voltage vanishes and nothing of the model is finite.
            if (!(TR > 0.0) || !(TK > 0.0))
                SpiceError("Mextram model %s: the reference temperature %g K and the device "
                           "temperature %g K must be above 0 K",
                           m->GENmodName ? m->GENmodName : "", double(TR), double(TK));
            // vgzeb is the value at TR, so the temperature drop up to TR is added back to get the
            // value at 0 K. The same drop, taken at TK, is subtracted further down. The two
            // outputs dx and dw are not used.
            q->vgzeb0 = hypexp1(m->vgzeb + m->avgeb * TR * TR / (TR + m->tvgeb), 0.05, 0.1,
                                &dx, &dw);
            const Real M = q->m;

            // Multiplicity alone.
            q->tSCRCV = m->scrcv / M;
            // M parallel devices each carry I / M, so their summed noise M * kf * (I / M)^af
            // equals kf * M^(1 - af) * I^af. With M = 4 and af = 2 the coefficient falls to a
            // quarter.
            q->tKF = m->kf * std::pow(M, 1.0 - m->af);
            // The exponent blends with mlf: at mlf = 1 it reduces to 1 - af as for kf, and at mlf
            // = 2 it is -1 whatever af is.
            q->tKFN = m->kfn * std::pow(M, 1.0 - (2.0 * (m->mlf - 1.0) + m->af * (2.0 - m->mlf)));
            q->tIHC = M * m->ihc;
            q->tCBEO = M * m->cbeo;
            q->tCBCO = M * m->cbco;
            q->avlEfi = 2.0 * m->vavl / (m->wavl * m->wavl);
            q->sfhFactor = (m->sfh + 1.0) / (2.0 * m->sfh + 1.0);
            q->axiNorm = 1.0 / (1.0 + m->axi * std::log(1.0 + MUT_exp(-1.0 / m->axi)));
            q->pe2Factor = std::pow(2.0, 2.0 - m->pe);
            q->invPe2Factor = 1.0 / q->pe2Factor;

            // Temperatures.
            const Real tN = TK / TR;
            const Real Vt = TK * kKoverQmodel, VtR = TR * kKoverQmodel;
            // This is zero at TK = TR and negative above it, so a factor exp(-vg * dInvVt) with
            // positive vg grows with temperature.
            const Real dInvVt = 1.0 / Vt - 1.0 / VtR;
            q->tempK = TK;
            q->trefK = TR;
            q->invVt = 1.6021918e-19 / (TK * 1.3806226e-23);
            q->vt = 1.0 / q->invVt;
            const Real lnT = std::log(tN);

            // Resistances.
            q->tRE = m->re * std::pow(tN, m->ae);
            q->tRBC = m->rbc * std::pow(tN, m->aex);
            q->tRBV = m->rbv * std::pow(tN, m->ab - m->aqbo);
            q->tRCC = m->rcc * std::pow(tN, m->ac);
            q->tRCBLX = m->rcblx * std::pow(tN, m->acbl);
            q->tRCBLI = m->rcbli * std::pow(tN, m->acbl);
            q->tRCV = m->rcv * std::pow(tN, m->aepi);

            // Diffusion voltages, held smoothly above 0.05 V, and the capacitances.
            q->tVDE = hypexp1(-3.0 * Vt * lnT + m->vde * tN + (1.0 - tN) * m->vgb, 0.05, Vt,
                              &dx, &dw);
            q->tVDC = hypexp1(-3.0 * Vt * lnT + m->vdc * tN + (1.0 - tN) * m->vgc, 0.05, Vt,
                              &dx, &dw);
            q->tVDS = hypexp1(-3.0 * Vt * lnT + m->vds * tN + (1.0 - tN) * m->vgs, 0.05, Vt,
                              &dx, &dw);
            // The ratio sE is kept because it also scales the Early voltage tVER and the
            // tunnelling terms. The lower bound on tVDE keeps the division away from zero.
            const Real sE = MUT_pow(m->vde / q->tVDE, m->pe);
            q->tCJE = m->cje * sE;
            // The share xp of the capacitance does not vary with temperature. Dividing xp by sC
            // keeps tXP * tCJC equal to xp * cjc: with xp = 0.2 and a power term of 1.1, sC is 0.8
            // * 1.1 + 0.2 = 1.08 and tXP is about 0.185.
            const Real sC = (1.0 - m->xp) * MUT_pow(m->vdc / q->tVDC, m->pc) + m->xp;
            q->tCJC = m->cjc * sC;
            q->tXP = m->xp / sC;
            q->tCJS = m->cjs * MUT_pow(m->vds / q->tVDS, m->ps);

            // Early voltages, gains, currents, transit times.
            q->tVER = m->ver * std::pow(tN, m->aqbo) / sE;
            q->tVEF = m->vef * std::pow(tN, m->aqbo) / sC;
            q->tBF = m->bf * std::pow(tN, m->ae - m->aqbo - m->ab) * MUT_exp(-m->dvgbf * dInvVt);
            q->tBRI = m->bri * MUT_exp(-m->dvgbr * dInvVt);
            q->tIS = m->is * std::pow(tN, 4.0 - m->aqbo - m->ab + m->dais) *
                     MUT_exp(-m->vgb * dInvVt);
            q->tIK = m->ik * std::pow(tN, 1.0 - m->ab);
            q->tIBF = m->ibf * std::pow(tN, 6.0 - 2.0 * m->mlf) *
                      MUT_exp(-m->vgj * dInvVt / m->mlf);
            q->tIBR = m->ibr * tN * tN * MUT_exp(-m->vgc * dInvVt / 2.0);
            q->tTAUE = m->taue * std::pow(tN, m->ab - 2.0) * MUT_exp(-m->dvgte * dInvVt);
            q->tTAUB = m->taub * std::pow(tN, m->aqbo + m->ab - 1.0);
            q->tTEPI = m->tepi * std::pow(tN, m->aepi - 1.0);
            // taur follows the sum of the base and epilayer transit times. When both are zero at
            // the reference there is no ratio to form, so it stays unscaled.
            q->tTAUR = m->taub + m->tepi > 0.0
                           ? m->taur * (q->tTAUB + q->tTEPI) / (m->taub + m->tepi)
                           : m->taur;
            q->tDEG = m->deg * std::pow(tN, m->aqbo);
            q->tISS = m->iss * std::pow(tN, 4.0 - m->as) * MUT_exp(-m->vgs * dInvVt);
            q->tIKS = m->iks * std::pow(tN, 1.0 - m->as);
            if (m->is != 0.0 && q->tISS != 0.0) q->tIKS *= (q->tIS / m->is) * (m->iss / q->tISS);

            // Zener tunnelling.
            q->tVGZEB = q->tNZEB = q->tIZEB = 0.0;
            if (m->izeb > 0.0) {
                q->tVGZEB = hypexp1(q->vgzeb0 - m->avgeb * TK * TK / (TK + m->tvgeb), 0.05,
                                    0.1, &dx, &dw);
                // When the voltage ratios and sE are 1, z is 1, tNZEB equals nzeb and the
                // exponential is 1, which gives back izeb.
                const Real z = sE * (q->tVDE / m->vde) / std::sqrt(q->tVGZEB / m->vgzeb);
                q->tNZEB = m->nzeb * q->tVGZEB / (m->vgzeb * z);
                q->tIZEB = m->izeb * (q->tVDE / m->vde) * z * std::exp(m->nzeb - q->tNZEB);
            }
            q->invVGZEB0 = 1.0 / q->vgzeb0;

            // The multiplicity.
            if (M != 1.0) {
                // Parallel devices add their currents and capacitances, while their resistances
                // divide: M = 2 turns 10 ohm into 5. tSCRCV, tIHC, tCBEO, tCBCO and the noise
                // coefficients already contain M, so listing them here would apply it twice.
                for (Real* x : {&q->tIS, &q->tIK, &q->tIBF, &q->tIBR, &q->tIZEB, &q->tISS,
                                &q->tIKS, &q->tCJE, &q->tCJC, &q->tCJS})
                    *x *= M;
                for (Real* x : {&q->tRE, &q->tRCC, &q->tRCBLX, &q->tRCBLI, &q->tRCV, &q->tRBC,
                                &q->tRBV})
                    *x /= M;
            }

            // Derived values from the scaled ones.
            const Real d = TK - 300.0;
            q->avlTempFactor = d < 225.0 ? 1.0 + 7.2e-4 * d - 1.6e-6 * d * d : 1.081;
            q->avlAn = m->polarity == 1 ? 7.03e7 : 1.58e8;
            q->avlBn = q->avlTempFactor * (m->polarity == 1 ? 1.23e8 : 2.04e8);
            q->fourIsIk = 4.0 * q->tIS / q->tIK;
            q->expVlr = MUT_exp(m->vlr * q->invVt / 2.0);
            q->expVdc = MUT_exp(q->tVDC * q->invVt);
            // At this forward voltage the depletion factor (1 - V / tVDE)^-pe reaches 3. With pe =
            // 0.5 that is 1 - 1/9, about 0.889 of tVDE.
            q->tVFE = q->tVDE * (1.0 - std::pow(3.0, -1.0 / m->pe));
            // Only the share 1 - xp depends on voltage, so it must grow by this factor for the
            // whole to double: with tXP = 0.2 it is 2.25, and 0.8 * 2.25 + 0.2 = 2.
            q->bjc = (2.0 - q->tXP) / (1.0 - q->tXP);
            q->tVFC = q->tVDC * (1.0 - MUT_pow(q->bjc, -1.0 / m->pc));
            q->qE0 = q->tTAUE * q->tIK * MUT_pow(q->tIS / q->tIK, 1.0 / m->mtau);
            q->qB0 = q->tTAUB * q->tIK;
            q->qEpi0 = 4.0 * q->tTEPI / (q->tRCV * q->invVt);
            q->taurRatio = q->tTAUB + q->tTEPI > 0.0 ? q->tTAUR / (q->tTAUB + q->tTEPI) : 0.0;
            const Real a = q->tDEG * q->invVt;
            // The quotient is 0 / 0 at a = 0, so its limit 1 is supplied directly.
            q->degFactor = q->tDEG != 0.0 ? a / (MUT_exp(a) - 1.0) : Real(1.0);
            // The lower limit is the Early voltage negated, but not below -10: tVER = 44 gives -10
            // and tVER = 5 gives -5.
            q->vLimLowE = q->tVER > 10.0 ? Real(-10.0) : -q->tVER;
            q->vLimHighE = 0.7;
            q->vLimLowC = q->tVEF > 10.0 ? Real(-10.0) : -q->tVEF;
            q->vLimHighC = q->tVDC;
            q->avlXd0 = m->wavl * std::sqrt(q->tVDC / m->vavl);
            q->tVFS = q->tVDS * (1.0 - std::pow(2.0, -1.0 / m->ps));
            q->invVDE = 1.0 / q->tVDE;
            q->invVDC = 1.0 / q->tVDC;
            q->invIK = 1.0 / q->tIK;
            q->invMTAU = 1.0 / m->mtau;
            q->invRCV = 1.0 / q->tRCV;
            q->invPE = 1.0 / m->pe;
            // A zero resistance gets conductance 0 instead of a division by zero. MEX504setup has
            // then merged the two nodes, so no resistor is needed between them.
            q->gRe = q->tRE > 0.0 ? 1.0 / q->tRE : Real(0.0);
            q->gRcc = q->tRCC > 0.0 ? 1.0 / q->tRCC : Real(0.0);
            q->gRcblx = q->tRCBLX != 0.0 ? 1.0 / q->tRCBLX : Real(0.0);
            q->gRcbli = q->tRCBLI != 0.0 ? 1.0 / q->tRCBLI : Real(0.0);
            q->gRbc = q->tRBC > 0.0 ? 1.0 / q->tRBC : Real(0.0);
            q->invIHC = 1.0 / q->tIHC;
            q->invBF = 1.0 / q->tBF;
            q->invMLF = 1.0 / m->mlf;
            q->invBRI = 1.0 / q->tBRI;
            q->invVER = 1.0 / q->tVER;
            q->invVEF = 1.0 / q->tVEF;
            q->invPC = 1.0 / m->pc;
            q->invAXI = 1.0 / m->axi;
            q->invSCRCV = 1.0 / q->tSCRCV;
            q->invVDS = 1.0 / q->tVDS;
            q->invPS = 1.0 / m->ps;
            q->invIKS = 1.0 / q->tIKS;

            // Critical voltages of the junction limiting, at the instance temperature.
            const Real vi = q->temp * kKoverQcrit;
            // With no substrate saturation current the logarithm has no finite argument, so invISS
            // and vcritSub are not written in that case.
            if (q->tISS > 0.0) {
                q->invISS = 1.0 / q->tISS;
                q->vcritSub = vi * std::log(vi / (ckt->CKTzcrit * q->tISS));
            }
            q->vcrit = q->tIS > 0.0 ? vi * std::log(vi / (ckt->CKTzcrit * q->tIS)) : Real(0.0);
        }
}

void MEX504getic(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* x = ckt->CKTrhs;
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* q = static_cast<sMEX504instance*>(gi);
            const int c = q->GENnode[MEX_C], b = q->GENnode[MEX_B], e = q->GENnode[MEX_E];
            // A value not given is read from the solution at the outer terminals, without the
            // polarity sign. The given flag is not set, so another call reads it afresh.
            if (!(q->instFlags & MEX504_ICVBE_GIVEN)) q->icVBE = x[b] - x[e];
            if (!(q->instFlags & MEX504_ICVCE_GIVEN)) q->icVCE = x[c] - x[e];
        }
}

void MEX504destroy(sGENmodel** models) { DEVdestroyModels(models, 4); }

}  // namespace SPICE_NS

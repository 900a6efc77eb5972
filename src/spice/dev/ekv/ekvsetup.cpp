// Setup (defaults, internal nodes, states, matrix elements) and temperature adjustment of the
// EKV MOSFET.
#include "spice/precision.h"

#include "spice/ckt/netan.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/dev/devsup/mosbind.h"
#include "spice/dev/ekv/ekvdefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"

#include <cmath>

namespace SPICE_NS {

namespace {

// The defaults of every parameter the card did not give; the given bits stay clear, so a
// later pass starts from the same sources.
void Defaults(sEKVmodel* m) {
    auto def = [m](int bit, Real& field, Real value) {
        if (!m->Given(bit)) field = value;
    };
    // The sign follows the channel type, so EKVsetup has to settle channelType before it calls
    // Defaults.
    def(EKVbVTO, m->vto, m->channelType < 0 ? -0.5 : 0.5);
    def(EKVbKP, m->kp, 5e-5);
    def(EKVbGAMMA, m->gamma, 1.0);
    def(EKVbPHI, m->phi, 0.7);
    def(EKVbCOX, m->cox, 7e-4);
    def(EKVbXJ, m->xj, 1e-7);
    def(EKVbTHETA, m->theta, 0.0);
    def(EKVbE0, m->e0, 1e12);
    def(EKVbUCRIT, m->ucrit, 1e8);
    def(EKVbDW, m->dw, 0.0);
    def(EKVbDL, m->dl, 0.0);
    def(EKVbLAMBDA, m->lambda, 0.5);
    def(EKVbWETA, m->weta, 0.25);
    def(EKVbLETA, m->leta, 0.1);
    def(EKVbIBA, m->iba, 0.0);
    def(EKVbIBB, m->ibb, 3e8);
    def(EKVbIBN, m->ibn, 1.0);
    def(EKVbQ0, m->q0, 0.0);
    def(EKVbLK, m->lk, 2.9e-7);
    def(EKVbTCV, m->tcv, 0.001);
    def(EKVbBEX, m->bex, -1.5);
    def(EKVbUCEX, m->ucex, 0.8);
    def(EKVbIBBT, m->ibbt, 9e-4);
    def(EKVbNQS, m->nqs, 0.0);
    // Evaluated in the working precision of the build, about 54.6, rather than written as a
    // rounded literal.
    def(EKVbSATLIM, m->satlim, std::exp(Real(4.0)));
    def(EKVbKF, m->kf, 0.0);
    def(EKVbAF, m->af, 1.0);
    def(EKVbIS, m->is, 1e-14);
    def(EKVbJS, m->js, 0.0);
    def(EKVbJSW, m->jsw, 0.0);
    def(EKVbN, m->n, 1.0);
    def(EKVbCBD, m->cbd, 0.0);
    def(EKVbCBS, m->cbs, 0.0);
    def(EKVbCJ, m->cj, 0.0);
    def(EKVbCJSW, m->cjsw, 0.0);
    def(EKVbMJ, m->mj, 0.5);
    def(EKVbMJSW, m->mjsw, 0.33);
    def(EKVbFC, m->fc, 0.5);
    def(EKVbPB, m->pb, 0.8);
    def(EKVbPBSW, m->pbsw, 0.8);
    def(EKVbTT, m->tt, 0.0);
    def(EKVbCGSO, m->cgso, 0.0);
    def(EKVbCGDO, m->cgdo, 0.0);
    def(EKVbCGBO, m->cgbo, 0.0);
    def(EKVbRD, m->rd, 0.0);
    def(EKVbRS, m->rs, 0.0);
    def(EKVbRSH, m->rsh, 0.0);
    def(EKVbRSC, m->rsc, 0.0);
    def(EKVbRDC, m->rdc, 0.0);
    def(EKVbXTI, m->xti, 3.0);
    def(EKVbTR1, m->tr1, 0.0);
    def(EKVbTR2, m->tr2, 0.0);
    def(EKVbNLEVEL, m->nlevel, 1.0);
    def(EKVbEKVINT, m->ekvint, 0.0);
}

// A series conductance from the model's resistance when it was given, else from the sheet
// resistance and the squares; 0 where either is 0 (no division by zero).
Real SeriesConductance(bool rGiven, Real r, bool rshGiven, Real rsh, Real squares) {
    // A given resistance wins even when it is 0: rd = 0 together with a sheet resistance still
    // yields no series conductance. Otherwise 50 ohms per square and 2 squares give 1 / 100 = 0.01
    // S.
    if (rGiven) return r != 0.0 ? 1.0 / r : 0.0;
    if (rshGiven) return (rsh != 0.0 && squares != 0.0) ? 1.0 / (squares * rsh) : 0.0;
    return 0.0;
}

// Must make the same choice as SeriesConductance, since it decides whether an internal node
// exists. It needs no flag for rsh because Defaults has already set an absent one to 0.
bool HasSeries(bool rGiven, Real r, Real rsh, Real squares) {
    return rGiven ? r != 0.0 : (rsh != 0.0 && squares != 0.0);
}

// The forward-bias continuation of the depletion charge of one junction.
void ChargeCoefficients(Real cz, Real czsw, Real fc, Real mj, Real mjsw, Real pbT,
                        Real depCap, Real* f2, Real* f3, Real* f4) {
    // The coefficients make charge and capacitance continuous at depCap = fc * pbT. For cz = 1, mj
    // = 0.5 and fc = 0.5 the value of f2 is 0.707 and f3 * depCap is 0.707, and their sum 1.414
    // equals the depletion capacitance there, 1 / sqrt(0.5). This needs fc below 1 and gradings
    // other than 1, which EKVtemp sees to before calling.
    const Real arg = 1.0 - fc;
    const Real sarg = std::exp(-mj * std::log(arg)), sargsw = std::exp(-mjsw * std::log(arg));
    *f2 = cz * (1.0 - fc * (1.0 + mj)) * sarg / arg + czsw * (1.0 - fc * (1.0 + mjsw)) * sargsw / arg;
    *f3 = cz * mj * sarg / arg / pbT + czsw * mjsw * sargsw / arg / pbT;
    *f4 = cz * pbT * (1.0 - arg * sarg) / (1.0 - mj) + czsw * pbT * (1.0 - arg * sargsw) / (1.0 - mjsw) -
          (*f3 / 2.0) * depCap * depCap - depCap * *f2;
}

}  // namespace

// Settles the model's type and defaults first, then walks its instances to assign states, internal
// nodes and matrix elements. Calling it again must not flip a sign twice or create a node twice,
// which the tcvNegated flag and the tests for node 0 ensure.
void EKVsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    for (auto* m = static_cast<sEKVmodel*>(models); m;
         m = static_cast<sEKVmodel*>(m->GENnextModel)) {
        // A given tcv of a p-channel model changes sign once, at the first setup of the
        // record; the default is not negated.
        if (m->Given(EKVbTYPE) && m->channelType == -1 && m->Given(EKVbTCV) && !m->tcvNegated) {
            // A tcv of 0.002 given for a p-channel model becomes -0.002, and the factor
            // channelType in EKVtemp then makes the threshold vto - 0.002 * dT, as for an
            // n-channel one.
            m->tcv = -m->tcv;
            m->tcvNegated = true;
        }
        // The type comes first because Defaults reads it for vto.
        if (!m->Given(EKVbTYPE)) m->channelType = 1;
        if (!m->Given(EKVbTNOM)) m->tnom = ckt->CKTnomTemp;
        Defaults(m);

        for (auto* h = static_cast<sEKVinstance*>(m->GENinstances); h;
             h = static_cast<sEKVinstance*>(h->GENnextInstance)) {
            // Drain and source are registered as a pair, joined by the channel, while gate and
            // bulk are entered on their own.
            AddFloatingNodeConnection(h->sNode(), h->dNode());
            AddFloatingNode(h->gNode());
            AddFloatingNode(h->bNode());
            if ((h->flags & EKV_M_GIVEN) && h->m == 0.0)
                SpiceError("EKV mfactor can not be specified as zero.  Please delete the device "
                           "if you don't want it in the simulation.");
            if (!(h->flags & EKV_M_GIVEN)) h->m = 1.0;
            // A negative (or NaN) multiplier turns every current round: refused like levels 1-3.
            if (!(h->m >= 0.0))
                SpiceFatal("%s: multiplicity m=%g must not be negative", Cap(h->GENname),
                           double(h->m));
            // Length, width and the two areas are not filled in here; EKVtemp takes those from the
            // circuit's defaults.
            if (!(h->flags & EKV_PD_GIVEN)) h->pd = 0.0;
            if (!(h->flags & EKV_PS_GIVEN)) h->ps = 0.0;
            if (!(h->flags & EKV_ICVBS_GIVEN)) h->icvbs = 0.0;
            if (!(h->flags & EKV_ICVDS_GIVEN)) h->icvds = 0.0;
            if (!(h->flags & EKV_ICVGS_GIVEN)) h->icvgs = 0.0;
            // One square by default, so a sheet resistance alone is enough to create a series
            // resistance. This has to be set before HasSeries is asked below.
            if (!(h->flags & EKV_NRD_GIVEN)) h->nrd = 1.0;
            if (!(h->flags & EKV_NRS_GIVEN)) h->nrs = 1.0;
            // Reserves one contiguous block of EKVnumStates slots; the load reaches a slot as
            // GENstate plus its name, in all three state vectors.
            h->GENstate = *numStates;
            *numStates += EKVnumStates;

            // An internal node where the series conductance will be non-zero: a resistance
            // given as 0 counts as absent, so the node is never left without a conductance to
            // its terminal.
            if (HasSeries(m->Given(EKVbRD), m->rd, m->rsh, h->nrd)) {
                // The node is made just when none exists yet, so a repeated setup keeps the one it
                // has.
                if (h->GENnode[4] == 0) h->GENnode[4] = CKTmkVolt(ckt, h->GENname, "drain")->number;
            } else {
                // Without a series resistance the internal drain is the terminal itself, and the
                // stamps for both land on the same matrix elements.
                h->GENnode[4] = h->dNode();
            }
            if (HasSeries(m->Given(EKVbRS), m->rs, m->rsh, h->nrs)) {
                if (h->GENnode[5] == 0) h->GENnode[5] = CKTmkVolt(ckt, h->GENname, "source")->number;
            } else {
                h->GENnode[5] = h->sNode();
            }
            // Must come after both internal nodes are final, because the elements are looked up by
            // those node numbers.
            BindMosElements(matrix, h, h->dNode(), h->gNode(), h->sNode(), h->bNode(),
                            h->dNodePrime(), h->sNodePrime());
        }
    }
}

// Turns the nominal model values into the temperature-adjusted ones the load reads. Results go to
// separate fields on the instance and start from the model's own values, so running it again at
// another temperature does not compound the changes. EKVsetup must have filled in the defaults.
void EKVtemp(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sEKVmodel*>(models); m;
         m = static_cast<sEKVmodel*>(m->GENnextModel)) {
        const char* name = m->GENmodName ? m->GENmodName : "";
        // The floors keep the potentials away from zero, where they serve as divisors. The ceiling
        // on fc keeps 1 - fc positive for the logarithm in ChargeCoefficients.
        if (m->phi < 0.1) m->phi = 0.1;
        if (m->pb < 0.1) m->pb = 0.1;
        if (m->pbsw < 0.1) m->pbsw = 0.1;
        if (m->fc >= 1.0) m->fc = 0.99;
        // Read again here so that a changed nominal temperature takes effect without another
        // setup.
        if (!m->Given(EKVbTNOM)) m->tnom = ckt->CKTnomTemp;
        const Real tnom = m->tnom;
        // Values for which the equations are undefined stop the run here, naming the model,
        // rather than reaching the matrix as NaN.
        if (DEVrefuseNominalAbsoluteZero("EKV", name, tnom)) continue;
        // Written as a negated comparison so that NaN, which compares false with everything, is
        // refused as well.
        if (!(m->cox > 0.0))
            SpiceFatal("EKV model %s: cox=%g must be positive", Cap(name), double(m->cox));
        if (!(m->ucrit > 0.0))
            SpiceFatal("EKV model %s: ucrit=%g must be positive", Cap(name), double(m->ucrit));
        if (!(m->xj > 0.0))
            SpiceFatal("EKV model %s: xj=%g must be positive", Cap(name), double(m->xj));
        if (m->gamma < 0.0 || m->e0 < 0.0 || m->theta < 0.0)
            SpiceFatal("EKV model %s: gamma=%g, e0=%g and theta=%g must not be negative",
                       Cap(name), double(m->gamma), double(m->e0), double(m->theta));
        if (m->lambda < 0.0)
            SpiceFatal("EKV model %s: lambda=%g must not be negative", Cap(name),
                       double(m->lambda));
        if (m->mj == 1.0 || m->mjsw == 1.0)
            SpiceFatal("EKV model %s: a junction grading coefficient (mj=%g, mjsw=%g) of 1 has "
                       "no depletion charge",
                       Cap(name), double(m->mj), double(m->mjsw));
        // Both depend on tnom alone, so they are computed once for all instances of the model.
        const Real egnom = EnergyGap(tnom);
        const Real vtnom = tnom * kKoverQ;

        for (auto* h = static_cast<sEKVinstance*>(m->GENinstances); h;
             h = static_cast<sEKVinstance*>(h->GENnextInstance)) {
            if (!(h->flags & EKV_AD_GIVEN)) h->ad = ckt->CKTdefaultMosAD;
            if (!(h->flags & EKV_L_GIVEN)) h->l = ckt->CKTdefaultMosL;
            if (!(h->flags & EKV_AS_GIVEN)) h->as = ckt->CKTdefaultMosAS;
            if (!(h->flags & EKV_W_GIVEN)) h->w = ckt->CKTdefaultMosW;
            const Real Leff = h->l + m->dl, Weff = h->w + m->dw;
            // These messages come ahead of the fatal test, which then stops on a zero, negative or
            // NaN size. The load divides and scales by the same effective sizes.
            if (Leff <= 0.0) SpiceLog("%s: effective channel length less than zero\n", Cap(name));
            if (Weff <= 0.0) SpiceLog("%s: effective channel width less than zero\n", Cap(name));
            if (!(Leff > 0.0) || !(Weff > 0.0))
                SpiceFatal("%s: the EKV equations need a positive effective length and width "
                           "(l+dl=%g, w+dw=%g; model %s)",
                           Cap(h->GENname), double(Leff), double(Weff), name);

            // An instance without its own temperature follows the circuit's at every call, since
            // its flag stays clear.
            if (!(h->flags & EKV_TEMP_GIVEN)) h->temp = ckt->CKTtemp;
            const Real T = h->temp;
            // The ratio below goes into a logarithm and into powers, so the temperature has to be
            // above zero kelvin.
            if (!(T > 0.0))
                SpiceFatal("%s: temp=%g C is at or below absolute zero", Cap(h->GENname),
                           double(T - 273.15));
            const Real vt = T * kKoverQ;
            const Real eg = EnergyGap(T);
            const Real ratio = T / tnom, dT = T - tnom;
            // The common shift of the surface and junction potentials. At T = tnom the ratio is 1
            // and the gaps are equal, so X is 0 and the potentials keep their nominal values.
            const Real X = eg - ratio * egnom - 3.0 * vt * std::log(ratio);

            // The default tcv of 0.001 shrinks the threshold's magnitude for both types: 100 K
            // above nominal, 0.5 becomes 0.4 and -0.5 becomes -0.4.
            h->vtoT = m->vto - m->channelType * m->tcv * dT;
            // The default exponent of -1.5 lowers kp with heat: a ratio of 1.1 leaves about 87
            // percent of it.
            h->kpT = m->kp * std::pow(ratio, m->bex);
            h->ucritT = m->ucrit * std::pow(ratio, m->ucex);
            h->phiT = m->phi * ratio + X;
            h->ibbT = m->ibb * (1.0 + m->ibbt * dT);
            // ibbT is linear in dT and can cross zero far from nominal; that is refused only if
            // iba switches the impact ionisation on.
            if (m->iba != 0.0 && !(h->ibbT > 0.0))
                SpiceFatal("%s: the impact ionisation of model %s needs a positive ibb (ibb=%g "
                           "at %g C)",
                           Cap(h->GENname), name, double(h->ibbT), double(T - 273.15));
            // One factor scales all three saturation currents. It is 1 at the nominal temperature,
            // where the exponent vanishes and the ratio is 1.
            const Real S = std::exp(egnom / vtnom - eg / vt) * std::pow(ratio, m->xti);
            h->isT = m->is * S;
            h->jsT = m->js * S;
            h->jswT = m->jsw * S;
            h->pbT = m->pb * ratio + X;
            h->pbswT = m->pbsw * ratio + X;
            // The voltage where JunctionCharge changes from the depletion formula to the
            // quadratic. It uses the adjusted potential, so pbT has to be computed first.
            h->tDepCap = m->fc * h->pbT;
            // The resistance temperature factor: per kelvin in the double build, per relative
            // temperature change dT/tnom in the extended one.
            Real R;
            // The two builds give different factors for the same card: tr1 = 0.001, tnom = 300 K
            // and dT = 30 K yield 1.03 in the double build and 1.0001 in the extended one.
            if constexpr (Build::kExtended) {
                const Real d = dT / tnom;
                R = 1.0 + (m->tr1 + m->tr2 * d) * d;
            } else {
                R = 1.0 + m->tr1 * dT + m->tr2 * dT * dT;
            }
            h->rsT = m->rs * R;
            h->rdT = m->rd * R;
            h->rshT = m->rsh * R;
            h->rscT = m->rsc * R;
            h->rdcT = m->rdc * R;

            // At the nominal temperature pbT equals pb, so G is 0 and the capacitances are
            // unchanged. The bottom capacitances scale with mj and the sidewall one with mjsw.
            const Real G = 1.0 + 4e-4 * dT - h->pbT / m->pb;
            const Real Kb = 1.0 + m->mj * G, Ksw = 1.0 + m->mjsw * G;
            h->cbdT = m->cbd * Kb;
            h->cbsT = m->cbs * Kb;
            h->cjT = m->cj * Kb;
            h->cjswT = m->cjsw * Ksw;

            const Real z = ckt->CKTzcrit;
            // The same choice between density and isT as in LoadInstance, so each limit belongs to
            // the current that is really loaded.
            if (h->jsT != 0.0 && h->ad != 0.0 && h->as != 0.0) {
                h->drainVcrit = vt * std::log(vt / (z * h->jsT * h->ad));
                h->sourceVcrit = vt * std::log(vt / (z * h->jsT * h->as));
            } else {
                // With a saturation current of zero the quotient is infinite and so is its
                // logarithm; the finite checks below then put 1 V in its place.
                h->drainVcrit = h->sourceVcrit = vt * std::log(vt / (z * h->isT));
            }
            // A junction without saturation current is never limited.
            if (!std::isfinite(h->drainVcrit)) h->drainVcrit = 1.0;
            if (!std::isfinite(h->sourceVcrit)) h->sourceVcrit = 1.0;

            // A given total capacitance takes precedence over the one per area, and with neither
            // the junction has none. For example cj = 1e-4 and an area of 1e-11 give 1e-15 F at
            // nominal temperature. The sidewall part is added separately and needs cjsw and a
            // perimeter, which is 0 by default.
            h->czbd = m->Given(EKVbCBD) ? h->cbdT : m->Given(EKVbCJ) ? h->cjT * h->ad : 0.0;
            h->czbdsw = m->Given(EKVbCJSW) ? h->cjswT * h->pd : 0.0;
            h->czbs = m->Given(EKVbCBS) ? h->cbsT : m->Given(EKVbCJ) ? h->cjT * h->as : 0.0;
            h->czbssw = m->Given(EKVbCJSW) ? h->cjswT * h->ps : 0.0;
            // Needs the adjusted potential, tDepCap and the zero-bias capacitances from above.
            // Drain and source get their own coefficients because their areas and perimeters may
            // differ.
            ChargeCoefficients(h->czbd, h->czbdsw, m->fc, m->mj, m->mjsw, h->pbT, h->tDepCap,
                               &h->f2d, &h->f3d, &h->f4d);
            ChargeCoefficients(h->czbs, h->czbssw, m->fc, m->mj, m->mjsw, h->pbT, h->tDepCap,
                               &h->f2s, &h->f3s, &h->f4s);

            const bool rshGiven = m->Given(EKVbRSH);
            // Uses the temperature-adjusted resistances but the same given flags as HasSeries in
            // EKVsetup, so that a non-zero conductance goes with an existing internal node.
            h->drainConductance = SeriesConductance(m->Given(EKVbRD), h->rdT, rshGiven, h->rshT, h->nrd);
            h->sourceConductance = SeriesConductance(m->Given(EKVbRS), h->rsT, rshGiven, h->rshT, h->nrs);
        }
    }
}

}  // namespace SPICE_NS

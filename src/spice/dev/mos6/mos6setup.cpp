// Setup (the refusal of small-signal analyses, defaults, internal nodes, states, matrix
// elements) and temperature adjustment of the level-6 MOSFET.
#include "spice/precision.h"

#include "spice/dev/mos6/mos6defs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/dev/devsup/mosbind.h"
#include "spice/dev/devsup/mosstamps.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SPICE_NS {

namespace {

constexpr Real kEpsOx = 3.45314379969e-11;           // 3.9 x 8.854214871e-12
constexpr Real kTwoEpsSiQ = 3.319527429458736e-29;  // 2 x 11.7 x 8.854214871e-12 x q

// Fills the fields whose given bit is clear and leaves the bit clear. MOS6temp depends on that: it
// can still see that kc, phi, gamma or vto was not on the card and replace the default with a
// value derived from the process parameters.
void Defaults(sMOS6model* m) {
    auto def = [m](uint64_t bit, Real& field, Real value) {
        if (!m->has(bit)) field = value;
    };
    if (!m->has(MOS6M_TYPE)) m->type = 1;
    def(MOS6M_LD, m->ld, 0.0);
    def(MOS6M_JS, m->js, 0.0);
    def(MOS6M_IS, m->is, 1e-14);
    def(MOS6M_KV, m->kv, 2.0);
    def(MOS6M_NV, m->nv, 0.5);
    def(MOS6M_KC, m->kc, 5e-5);
    def(MOS6M_NC, m->nc, 1.0);
    def(MOS6M_NVTH, m->nvth, 0.5);
    def(MOS6M_PS, m->ps, 0.0);
    def(MOS6M_CGSO, m->cgso, 0.0);
    def(MOS6M_CGDO, m->cgdo, 0.0);
    def(MOS6M_CGBO, m->cgbo, 0.0);
    def(MOS6M_VTO, m->vto, 0.0);
    def(MOS6M_CJ, m->cj, 0.0);
    def(MOS6M_CJSW, m->cjsw, 0.0);
    def(MOS6M_PB, m->pb, 0.8);
    def(MOS6M_MJ, m->mj, 0.5);
    def(MOS6M_MJSW, m->mjsw, 0.5);
    def(MOS6M_FC, m->fc, 0.5);
    def(MOS6M_PHI, m->phi, 0.6);
    // lambda only serves as the fallback for lambda0: lambda=0.02 alone gives lambda0 = 0.02,
    // while an explicit lambda0 is kept whatever lambda says.
    def(MOS6M_LAMBDA0, m->lambda0, m->has(MOS6M_LAMBDA) ? m->lambda : 0.0);
    def(MOS6M_LAMBDA1, m->lambda1, 0.0);
    def(MOS6M_SIGMA, m->sigma, 0.0);
    def(MOS6M_GAMMA, m->gamma, 0.0);
    def(MOS6M_GAMMA1, m->gamma1, 0.0);
}

// (1 - arg^(1 - m))/(1 - m), the depletion charge's factor, with its limit -ln(arg) at m = 1.
Real ChargeFactor(Real arg, Real sarg, Real m) {
    // The caller passes sarg = arg^(-m), so arg * sarg is arg^(1 - m). With arg = 0.5 and m = 0.5
    // the result is (1 - 0.7071)/0.5 = 0.586. Near m = 1 the quotient tends to 0/0, hence the
    // switch to the logarithm, 0.693 for the same arg.
    return std::fabs(1.0 - m) > 1e-5 ? (1.0 - arg * sarg) / (1.0 - m) : -std::log(arg);
}

// 1/(r n) of a series resistance given directly or by sheet resistance and squares.
Real SeriesConductance(bool rGiven, Real r, bool rshGiven, Real rsh, Real squares) {
    // A directly given resistance takes precedence over the sheet value. Zero resistance returns a
    // conductance of 0 instead of dividing by zero.
    if (rGiven) return r != 0.0 ? 1.0 / r : 0.0;
    if (!rshGiven) return 0.0;
    // Zero squares count as one: rsh = 20 gives 0.05 with squares 0 and 0.025 with squares 2.
    const Real n = squares != 0.0 ? squares : 1.0;
    return rsh != 0.0 ? 1.0 / (rsh * n) : 0.0;
}

}  // namespace

void MOS6setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    if (!models) return;
    // A missing command becomes an empty string so that strncmp has something to read. The tests
    // below compare prefixes only, so arguments after .ac or .noise do not matter, and they return
    // before any state or matrix element is claimed.
    const char* cmd = ckt->CKTanalysisCmd ? ckt->CKTanalysisCmd : "";
    if (std::strncmp(cmd, ".ac", 3) == 0) {
        SpiceError("The level 6 MOS device is not supported in small signal AC analysis.");
        return;
    }
    if (std::strncmp(cmd, ".noise", 6) == 0) {
        SpiceError("The level 6 MOS device is not supported in noise analysis.");
        return;
    }
    for (auto* m = static_cast<sMOS6model*>(models); m;
         m = static_cast<sMOS6model*>(m->GENnextModel)) {
        Defaults(m);
        for (auto* h = static_cast<sMOS6instance*>(m->GENinstances); h;
             h = static_cast<sMOS6instance*>(h->GENnextInstance)) {
            if (h->flags & MOS6_IC_EXCESS)
                SpiceFatal("%s: ic takes at most three values (vds, vgs, vbs)",
                           Cap(h->GENname));
            AddFloatingNodeConnection(h->sNode(), h->dNode());
            AddFloatingNode(h->gNode());
            AddFloatingNode(h->bNode());
            if (!(h->flags & MOS6_PD_GIVEN)) h->pd = 0.0;
            if (!(h->flags & MOS6_PS_GIVEN)) h->ps = 0.0;
            // The zeros are placeholders: the given bits stay clear, so MOS6getic can still
            // replace them with node voltages from the solution.
            if (!(h->flags & MOS6_ICVBS_GIVEN)) h->icvbs = 0.0;
            if (!(h->flags & MOS6_ICVDS_GIVEN)) h->icvds = 0.0;
            if (!(h->flags & MOS6_ICVGS_GIVEN)) h->icvgs = 0.0;
            // Each instance owns MOS6numStates consecutive slots from this base; the other methods
            // address them as GENstate plus a slot name. The counter is shared with the caller and
            // must advance once per instance, or two instances would overlap.
            h->GENstate = *numStates;
            *numStates += MOS6numStates;

            const int d = h->dNode(), g = h->gNode(), s = h->sNode(), b = h->bNode();
            const Real nrd = (h->flags & MOS6_NRD_GIVEN) ? h->nrd : 0.0;
            const Real nrs = (h->flags & MOS6_NRS_GIVEN) ? h->nrs : 0.0;
            // A separate internal drain node is needed only when there is a series resistance: rd
            // itself, or sheet resistance with a nonzero number of squares. Otherwise the internal
            // node is the terminal itself.
            if (m->rd != 0.0 || (m->rsh != 0.0 && nrd != 0.0)) {
                // An internal node left by an earlier setup is reused; a new one is made only if
                // there is none yet or it was merged with the terminal.
                if (h->dNodePrime == 0 || h->dNodePrime == d)
                    h->dNodePrime = CKTmkVolt(ckt, h->GENname, "drain")->number;
            } else {
                h->dNodePrime = d;
            }
            if (m->rs != 0.0 || (m->rsh != 0.0 && nrs != 0.0)) {
                if (h->sNodePrime == 0 || h->sNodePrime == s)
                    h->sNodePrime = CKTmkVolt(ckt, h->GENname, "source")->number;
            } else {
                h->sNodePrime = s;
            }
            const int dp = h->dNodePrime, sp = h->sNodePrime;
            // Binding has to wait until both internal nodes are settled, because the matrix
            // positions depend on dp and sp.
            BindMosElements(matrix, h, d, g, s, b, dp, sp);
            h->groundStamps = MosGroundStamps(h, spGetElement(matrix, 0, 0), g, b, dp, sp);
        }
    }
}

// Works in two stages: nominal values per model at tnom, then values per instance at its own
// temperature. The adjusted results go into instance fields, mostly with a T suffix, so the model
// keeps its nominal values and a later call at another temperature starts from them. It relies on
// the defaults set by MOS6setup.
void MOS6temp(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sMOS6model*>(models); m;
         m = static_cast<sMOS6model*>(m->GENnextModel)) {
        const Real type = m->type;
        if (!m->has(MOS6M_TNOM)) m->tnom = ckt->CKTnomTemp;
        const Real tnom = m->tnom;
        // tnom is a divisor below, so a refused model is skipped together with its instances while
        // the other models go on.
        if (DEVrefuseNominalAbsoluteZero("MOSFET", m->GENmodName, tnom)) continue;
        const Real vtnom = tnom * kKoverQ;
        const Real fact1 = tnom / kRefTemp;
        const Real egfet1 = EnergyGap(tnom);
        const Real pbfact1 = PbFactor(tnom);

        // Oxide capacitance and the process parameters that follow from it.
        if (m->has(MOS6M_TOX) && m->tox != 0.0) {
            m->cox = kEpsOx / m->tox;
            if (!m->has(MOS6M_KC)) {
                if (!m->has(MOS6M_U0)) m->u0 = 600.0;
                // The 1e-4 turns the mobility from cm^2 to m^2. With tox = 2e-8, cox is about
                // 1.73e-3, and u0 = 600 gives kc of about 5.18e-5, replacing the default.
                m->kc = 0.5 * m->u0 * m->cox * 1e-4;
            }
            if (m->has(MOS6M_NSUB)) {
                // nsub is per cm^3 and the 1e6 makes it per m^3. The negated comparison also
                // rejects equality and NaN, which would spoil the logarithm below. The return ends
                // the whole pass, not just this model.
                if (!(m->nsub * 1e6 > 1.45e16)) {
                    m->nsub = 0.0;
                    // The extended build names the model in display form.
                    SpiceError("%s: Nsub < Ni",
                               Build::kExtended ? Cap(m->GENmodName) : m->GENmodName);
                    return;
                }
                // For nsub = 1e15 and vtnom = 0.02586 this is 2 x 0.02586 x ln(68966), about
                // 0.576. The floor of 0.1 keeps phi positive for the square roots that follow.
                if (!m->has(MOS6M_PHI))
                    m->phi = std::max<Real>(0.1, 2.0 * vtnom * std::log(m->nsub * 1e6 / 1.45e16));
                const Real fermis = type * 0.5 * m->phi;
                if (!m->has(MOS6M_TPG)) m->tpg = 1;
                // tpg = 0 selects the fixed 3.2. Otherwise the gap term cancels when type and tpg
                // have the same sign, leaving 3.25, and adds up to 3.25 + egfet1 when they differ.
                const Real wkfng =
                    m->tpg == 0 ? Real(3.2) : 3.25 + 0.5 * egfet1 - type * m->tpg * 0.5 * egfet1;
                const Real wkfngs = wkfng - (3.25 + 0.5 * egfet1 + fermis);
                if (!m->has(MOS6M_GAMMA))
                    m->gamma = std::sqrt(kTwoEpsSiQ * m->nsub * 1e6) / m->cox;
                if (!m->has(MOS6M_GAMMA1)) m->gamma1 = 0.0;
                // Must come after phi and gamma, which it uses whether they were given or just
                // derived. The 1e4 converts nss from per cm^2 to per m^2.
                if (!m->has(MOS6M_VTO)) {
                    const Real nss = m->has(MOS6M_NSS) ? m->nss : 0.0;
                    m->vto = wkfngs - nss * 1e4 * kCharge / m->cox +
                             type * (m->gamma * std::sqrt(m->phi) + m->phi);
                }
            }
        } else {
            m->cox = 0.0;
        }

        for (auto* h = static_cast<sMOS6instance*>(m->GENinstances); h;
             h = static_cast<sMOS6instance*>(h->GENnextInstance)) {
            if (!(h->flags & MOS6_TEMP_GIVEN)) {
                // t_abs detaches the instance from the circuit temperature; otherwise it follows
                // CKTtemp plus the offset, for example 300.15 + 10 = 310.15. The given bit is not
                // set, so the choice is made afresh on each call.
                if (m->has(MOS6M_TABS))
                    h->temp = m->t_abs + m->t_rel_local;
                else
                    h->temp = ckt->CKTtemp + m->t_rel_gobal;
            }
            if (!(h->flags & MOS6_L_GIVEN)) h->l = ckt->CKTdefaultMosL;
            if (!(h->flags & MOS6_W_GIVEN)) h->w = ckt->CKTdefaultMosW;
            if (!(h->flags & MOS6_AD_GIVEN)) h->ad = ckt->CKTdefaultMosAD;
            if (!(h->flags & MOS6_AS_GIVEN)) h->as = ckt->CKTdefaultMosAS;
            const Real T = h->temp;
            if (DEVrefuseAbsoluteZero(h->GENname, T, "MOSFET", m->GENmodName)) continue;
            const Real vt = T * kKoverQ;
            const Real fact2 = T / kRefTemp;
            const Real egfet = EnergyGap(T);
            const Real pbfact = PbFactor(T);

            const Real Leff = h->l - 2.0 * m->ld;
            // Lateral diffusion is taken off both ends: l = 1e-6 with ld = 0.6e-6 leaves -0.2e-6
            // and is refused. Exactly zero is refused too, and the return also leaves the
            // remaining instances and models unprocessed.
            if (!(Leff > 0.0)) {
                SpiceError("%s: effective channel length less than zero\n", Cap(m->GENmodName));
                return;
            }

            // kc falls with the temperature ratio to the power 1.5: a ratio of 1.1 gives 1.154, so
            // 5e-5 becomes about 4.33e-5.
            const Real ratio = T / tnom;
            const Real ratio4 = ratio * std::sqrt(ratio);
            h->kcT = m->kc / ratio4;
            // phi is first taken back from tnom to the reference temperature, then forward to T;
            // at T = tnom the two steps cancel and phiT equals phi.
            const Real phio = (m->phi - pbfact1) / fact1;
            h->phiT = fact2 * phio + pbfact;
            // Removes the body-effect term from vto, then shifts by half the changes of gap and
            // surface potential. vtoT adds the term back with phiT, so at T = tnom it returns vto.
            h->vbiT = m->vto - type * m->gamma * std::sqrt(m->phi) + 0.5 * (egfet1 - egfet) +
                      type * 0.5 * (h->phiT - m->phi);
            h->vtoT = h->vbiT + type * m->gamma * std::sqrt(h->phiT);

            const Real factor = std::exp(-egfet / vt + egfet1 / vtnom);
            h->isT = m->is * factor;
            h->jsT = m->js * factor;

            const Real pbo = (m->pb - pbfact1) / fact1;
            const Real gmaold = (m->pb - pbo) / pbo;
            h->pbT = fact2 * pbo + pbfact;
            const Real gmanew = (h->pbT - pbo) / pbo;
            // Divides out the correction from the reference temperature to tnom and applies the
            // one to T, so a capacitance is unchanged when T equals tnom.
            auto adjust = [&](Real c, Real grading) {
                return c * (1.0 + grading * (4e-4 * (T - kRefTemp) - gmanew)) /
                       (1.0 + grading * (4e-4 * (tnom - kRefTemp) - gmaold));
            };
            h->cbdT = adjust(m->cbd, m->mj);
            h->cbsT = adjust(m->cbs, m->mj);
            h->cjT = adjust(m->cj, m->mj);
            h->cjswT = adjust(m->cjsw, m->mjsw);
            h->depCapT = m->fc * h->pbT;

            const Real zc = ckt->CKTzcrit;
            // The area form needs both areas and jsT nonzero, since each is a divisor inside a
            // logarithm. If one area is zero, both junctions fall back to isT.
            if (h->jsT != 0.0 && h->ad != 0.0 && h->as != 0.0) {
                h->vcritD = vt * std::log(vt / (zc * h->jsT * h->ad));
                h->vcritS = vt * std::log(vt / (zc * h->jsT * h->as));
            } else {
                h->vcritD = h->vcritS = vt * std::log(vt / (zc * h->isT));
            }

            // A given total capacitance overrides cj times area, but the sidewall part is still
            // added separately.
            h->czbd = m->has(MOS6M_CBD) ? h->cbdT : m->has(MOS6M_CJ) ? h->cjT * h->ad : 0.0;
            h->czbdsw = m->has(MOS6M_CJSW) ? h->cjswT * h->pd : 0.0;
            h->czbs = m->has(MOS6M_CBS) ? h->cbsT : m->has(MOS6M_CJ) ? h->cjT * h->as : 0.0;
            h->czbssw = m->has(MOS6M_CJSW) ? h->cjswT * h->ps : 0.0;
            const Real fc = m->fc, mj = m->mj, mjsw = m->mjsw, pbT = h->pbT, dep = h->depCapT;
            const Real arg = 1.0 - fc;
            const Real sarg = std::pow(arg, -mj), sargsw = std::pow(arg, -mjsw);
            // f2, f3 and f4 continue the junction above depCapT with the linear capacitance f2 +
            // f3 v and the charge f4 + f2 v + f3 v^2/2, both meeting the depletion formula at
            // depCapT. With cz = 1, no sidewall, fc = mj = 0.5 and pbT = 0.8, f2 = 0.707 and f3 =
            // 1.768, so at 0.4 the capacitance is 1.414, which is sarg.
            auto coeffs = [&](Real cz, Real czsw, Real* f2, Real* f3, Real* f4) {
                *f2 = cz * (1.0 - fc * (1.0 + mj)) * sarg / arg +
                      czsw * (1.0 - fc * (1.0 + mjsw)) * sargsw / arg;
                *f3 = cz * mj * sarg / (arg * pbT) + czsw * mjsw * sargsw / (arg * pbT);
                *f4 = cz * pbT * ChargeFactor(arg, sarg, mj) +
                      czsw * pbT * ChargeFactor(arg, sargsw, mjsw) - *f3 / 2.0 * dep * dep -
                      dep * *f2;
            };
            coeffs(h->czbd, h->czbdsw, &h->f2d, &h->f3d, &h->f4d);
            coeffs(h->czbs, h->czbssw, &h->f2s, &h->f3s, &h->f4s);

            const Real nrd = (h->flags & MOS6_NRD_GIVEN) ? h->nrd : 0.0;
            const Real nrs = (h->flags & MOS6_NRS_GIVEN) ? h->nrs : 0.0;
            h->drainConductance =
                SeriesConductance(m->has(MOS6M_RD), m->rd, m->has(MOS6M_RSH), m->rsh, nrd);
            h->sourceConductance =
                SeriesConductance(m->has(MOS6M_RS), m->rs, m->has(MOS6M_RSH), m->rsh, nrs);
        }
    }
}

}  // namespace SPICE_NS

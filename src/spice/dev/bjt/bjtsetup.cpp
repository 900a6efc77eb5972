// Bipolar transistor setup (defaults, checks, internal nodes, states, matrix elements),
// temperature, and the small services other subsystems call by name.
#include "spice/precision.h"

#include "spice/dev/bjt/bjtdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

namespace {

// The card's defaults for every parameter it did not give.
void Defaults(sBJTmodel* m) {
    // The test is on the given bit and not on the value, so an explicit zero on the card survives:
    // BF=0 is kept here and then refused by CheckModel.
    auto def = [&](uint64_t bit, Real& field, Real value) {
        if (!m->given(bit)) field = value;
    };
    def(BJT_MOD_IS, m->BJTis, 1e-16);
    def(BJT_MOD_BF, m->BJTbf, 100.0);
    def(BJT_MOD_NF, m->BJTnf, 1.0);
    def(BJT_MOD_NE, m->BJTne, 1.5);
    def(BJT_MOD_BR, m->BJTbr, 1.0);
    def(BJT_MOD_NR, m->BJTnr, 1.0);
    def(BJT_MOD_NK, m->BJTnk, 0.5);
    def(BJT_MOD_NC, m->BJTnc, 2.0);
    def(BJT_MOD_VJE, m->BJTvje, 0.75);
    def(BJT_MOD_MJE, m->BJTmje, 0.33);
    def(BJT_MOD_VJC, m->BJTvjc, 0.75);
    def(BJT_MOD_MJC, m->BJTmjc, 0.33);
    def(BJT_MOD_XCJC, m->BJTxcjc, 1.0);
    def(BJT_MOD_VJS, m->BJTvjs, 0.75);
    def(BJT_MOD_EG, m->BJTeg, 1.11);
    def(BJT_MOD_XTI, m->BJTxti, 3.0);
    def(BJT_MOD_FC, m->BJTfc, 0.5);
    def(BJT_MOD_AF, m->BJTaf, 1.0);
    def(BJT_MOD_NS, m->BJTns, 1.0);
    // CN and D depend on the polarity, so BJTtype must already be reduced to -1 or 1 when this
    // runs.
    def(BJT_MOD_CN, m->BJTcn, m->BJTtype == -1 ? 2.2 : 2.42);
    def(BJT_MOD_D, m->BJTd, m->BJTtype == -1 ? 0.52 : 0.87);
    def(BJT_MOD_GAMMA, m->BJTgamma, 1e-11);
    def(BJT_MOD_VG, m->BJTvg, 1.206);
    def(BJT_MOD_VO, m->BJTvo, 10.0);
    // RBM follows RB, not a constant: with both equal, the base resistance has no part that varies
    // with current.
    if (!m->given(BJT_MOD_RBM)) m->BJTrbm = m->BJTrb;
}

// Values that would put NaN or a negative conductance into the matrix stop the run (bf, br
// and the emission coefficients) or are mended with a warning (rbm above rb).
void CheckModel(sBJTmodel* m) {
    const char* name = m->GENmodName ? m->GENmodName : "";
    // The tests in this function are written as !(x > 0) so that NaN, which fails every ordered
    // comparison, is refused along with zero and negative values.
    if (!(m->BJTbf > 0.0)) SpiceError("BJT %s: BF must be positive definate.\n", name);
    if (!(m->BJTbr > 0.0)) SpiceError("BJT %s: BR must be positive definate.\n", name);
    if (!(m->BJTnf > 0.0) || !(m->BJTnr > 0.0) || !(m->BJTne > 0.0) || !(m->BJTnc > 0.0) ||
        !(m->BJTns > 0.0))
        SpiceError("BJT %s: emission coefficients nf, nr, ne, nc and ns must be positive", name);
    // Each of the three currents may be zero, but not all of them at once. IBE and IBC must have
    // taken their fallback from IS before this check.
    if (!(m->BJTis >= 0.0) || !(m->BJTibe >= 0.0) || !(m->BJTibc >= 0.0) ||
        (m->BJTis == 0.0 && m->BJTibe == 0.0 && m->BJTibc == 0.0))
        SpiceError("BJT %s: saturation currents is=%g, ibe=%g, ibc=%g must be positive", name,
                   double(m->BJTis), double(m->BJTibe), double(m->BJTibc));
    if (!(m->BJTvje > 0.0) || !(m->BJTvjc > 0.0) || !(m->BJTvjs > 0.0))
        SpiceError("BJT %s: junction potentials vje=%g, vjc=%g, vjs=%g must be positive", name,
                   double(m->BJTvje), double(m->BJTvjc), double(m->BJTvjs));
    if (m->BJTrbm > m->BJTrb) {
        SpiceLog("BJT model %s: RBM=%g is larger than RB=%g, limited to RB\n", name,
                 double(m->BJTrbm), double(m->BJTrb));
        m->BJTrbm = m->BJTrb;
    }
}

// The temperature factor that multiplies a card value, 1 at dT = 0. With c1 = 0.001, c2 = 0 and dT
// = 50 it is 1.05. It can reach zero or below far from tnom, which is why most callers test the
// result.
Real Poly(Real c1, Real c2, Real dT) { return 1.0 + c1 * dT + c2 * dT * dT; }

}  // namespace

// Each model is normalised, defaulted and checked before its instances are touched, because its
// resistances and flags decide which internal nodes and matrix elements they get. A repeated call
// must find its own earlier results acceptable, so nodes and the parasitic transistor are reused.
void BJTsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    for (auto* m = static_cast<sBJTmodel*>(models); m;
         m = static_cast<sBJTmodel*>(m->GENnextModel)) {
        // The run has no default substrate connection of its own: the model's value holds.
        if (m->BJTextsub == 0 && m->given(BJT_MOD_PNP)) m->BJTextsub = 1;
        // The split of the substrate capacitance is kept when all these conditions hold. XCJS=-0.2
        // is then raised to 0 and used; XCJS=1.2 fails the test, becomes 1.0 and loses its given
        // bit, so later code sees a model without a split.
        const bool xcjsKept = m->given(BJT_MOD_XCJS) && !m->BJTlateral && m->BJTxcjs < 1.0 &&
                              m->BJTextsub <= 1 && m->BJTcjs > 0.0;
        if (xcjsKept) {
            if (m->BJTxcjs < 0.0) m->BJTxcjs = 0.0;
        } else {
            m->BJTxcjs = 1.0;
            m->BJTgiven &= ~BJT_MOD_XCJS;
        }
        m->BJTxcjsUsed = xcjsKept;
        // Values of BJTsubs other than 1 and -1 leave BJTlateral as it was.
        if (m->BJTsubs == 1) m->BJTlateral = 0;
        if (m->BJTsubs == -1) m->BJTlateral = 1;
        if (m->BJTnbvbe <= 0.0) m->BJTnbvbe = 1.0;
        if (m->BJTibvbe <= 0.0) m->BJTibvbe = 1e-10;
        // Must precede Defaults, which chooses CN and D by the type.
        if (m->BJTtype != -1) m->BJTtype = 1;
        Defaults(m);
        // The prefix comparison limits the change to transient runs; in the others a negative PTF
        // stays and gives BJTtemp a negative excess phase factor.
        if (m->BJTptf < 0.0 && ckt->CKTanalysisCmd &&
            std::strncmp(ckt->CKTanalysisCmd, ".tran", 5) == 0) {
            SpiceLog("BJT model %s: PTF(excess phase)=%g Negative values aren't allowed in "
                     ".tran analysis.  Clearing to zero.\n",
                     m->GENmodName, double(m->BJTptf));
            m->BJTptf = 0.0;
        }
        m->BJTxcjc2Used = 0;
        // Runs after Defaults so that a usable XCJC2 replaces XCJC, whether that was given or
        // defaulted. XCJC2=0.3 sets BJTxcjc to 0.3, and BJTxcjc2Used makes the instances below get
        // base to collector elements. A value of 1 or more is dropped and XCJC stands.
        if (m->given(BJT_MOD_XCJC2)) {
            if (m->BJTxcjc2 >= 1.0) {
                m->BJTgiven &= ~BJT_MOD_XCJC2;
            } else {
                if (m->BJTxcjc2 < 0.0) m->BJTxcjc2 = 0.0;
                m->BJTxcjc = m->BJTxcjc2;
                m->BJTxcjc2Used = 1;
            }
        }
        // A leakage current of about 1 or more is read as a multiple of IS: ISE=10 with IS=1e-16
        // becomes 1e-15 A. That product is far below the threshold, so a second setup does not
        // scale it again. IS must have its default by now.
        if (m->BJTise >= 0.99999999) m->BJTise *= m->BJTis;
        if (m->BJTisc >= 0.99999999) m->BJTisc *= m->BJTis;
        if (!m->given(BJT_MOD_IBC)) m->BJTibc = m->BJTis;
        if (!m->given(BJT_MOD_IBE)) m->BJTibe = m->BJTis;
        if (m->BJTnbvcbo == 0.0) m->BJTnbvcbo = 5.0;
        CheckModel(m);
        PPmodelSetup(m);

        for (auto* q = static_cast<sBJTinstance*>(m->GENinstances); q;
             q = static_cast<sBJTinstance*>(q->GENnextInstance)) {
            const int c = q->col(), b = q->base(), e = q->emit(), s = q->subst();
            // The base, collector and emitter are registered as connected to one another, the
            // substrate by itself.
            AddFloatingNodeConnection(b, c);
            AddFloatingNodeConnection(b, e);
            AddFloatingNodeConnection(e, c);
            AddFloatingNode(s);
            if (!(q->BJTflags & BJT_M_GIVEN)) q->BJTm = 1.0;
            if (!(q->BJTflags & BJT_AREA_GIVEN)) q->BJTarea = 1.0;
            // An area of zero is refused, whereas a multiplier of zero is allowed;
            // PossibleBJTsubstrateCurrent treats it as a transistor that carries nothing.
            if (!(q->BJTarea > 0.0))
                SpiceError("%s: area=%g must be positive", Cap(q->GENname),
                           double(q->BJTarea));
            if (!(q->BJTm >= 0.0))
                SpiceError("%s: multiplier m=%g must not be negative", Cap(q->GENname),
                           double(q->BJTm));
            // Internal nodes, each only when its element is there; a repeated setup keeps
            // the nodes it made.
            auto node = [&](int slot, bool present, int fallback, const char* suffix) {
                // Without its element the slot takes the number of the neighbouring node, so the
                // stamps of both fall on the same row and column. A slot equal to its fallback
                // means no node was made yet, as when the resistance was zero in an earlier setup;
                // any other nonzero number is kept.
                if (!present)
                    q->GENnode[slot] = fallback;
                else if (q->GENnode[slot] == 0 || q->GENnode[slot] == fallback)
                    q->GENnode[slot] = CKTmkVolt(ckt, q->GENname, suffix)->number;
            };
            // The collector node must be settled first, since the quasi node falls back to
            // colPrime(). With RC=10 and RCO=0 one new node is made and slot 4 shares its number.
            node(7, m->BJTrc != 0.0, c, "collector");
            node(4, m->BJTrco != 0.0, q->colPrime(), "quasi");
            node(5, m->BJTrb != 0.0, b, "base");
            node(6, m->BJTre != 0.0, e, "emitter");
            // The instance owns BJTnumStates consecutive entries from GENstate on; a parasitic
            // transistor is handed the counter after this advance.
            q->GENstate = *numStates;
            *numStates += BJTnumStates;

            // Read after the node calls above, which may have changed these numbers.
            const int ci = q->colInt(), bp = q->basePrime(), ep = q->emitPrime(),
                      cp = q->colPrime();
            // spGetElement creates the element on first request and returns the same address for
            // the same row and column. With RB=0, b equals bp, so BJTbbPtr, BJTbbpPtr and
            // BJTbpbpPtr point to one element and their stamps must be added, never assigned.
            auto el = [&](int r, int k) { return spGetElement(matrix, r, k); };
            q->BJTcpcPtr = el(cp, c);
            q->BJTccpPtr = el(c, cp);
            q->BJTcciPtr = el(c, ci);
            q->BJTbbpPtr = el(b, bp);
            q->BJTeepPtr = el(e, ep);
            q->BJTcicPtr = el(ci, c);
            q->BJTcibpPtr = el(ci, bp);
            q->BJTciepPtr = el(ci, ep);
            q->BJTbpbPtr = el(bp, b);
            q->BJTbpciPtr = el(bp, ci);
            q->BJTbpepPtr = el(bp, ep);
            q->BJTepePtr = el(ep, e);
            q->BJTepciPtr = el(ep, ci);
            q->BJTepbpPtr = el(ep, bp);
            q->BJTccPtr = el(c, c);
            q->BJTbbPtr = el(b, b);
            q->BJTeePtr = el(e, e);
            q->BJTciciPtr = el(ci, ci);
            q->BJTbpbpPtr = el(bp, bp);
            q->BJTepepPtr = el(ep, ep);
            q->BJTbciPtr = el(b, ci);
            q->BJTcibPtr = el(ci, b);
            q->BJTssPtr = el(s, s);
            // The node that the substrate couples to depends on the model as well as the instance,
            // so it is asked for once and used for all three x elements.
            const int x = BJTsubNode(m, q);
            q->BJTxsPtr = el(x, s);
            q->BJTsxPtr = el(s, x);
            // These pointers, like those for XCJC2 and the lateral device below, are set just
            // under their condition. Code that stamps through them has to test the same flags.
            if (!m->BJTlateral && m->BJTxcjsUsed) {
                q->BJTcsPtr = el(c, s);
                q->BJTscPtr = el(s, c);
            }
            q->BJTcpbpPtr = el(cp, bp);
            q->BJTcpcpPtr = el(cp, cp);
            q->BJTcicpPtr = el(ci, cp);
            q->BJTcpciPtr = el(cp, ci);
            q->BJTbpcpPtr = el(bp, cp);
            if (m->BJTxcjc2Used) {
                q->BJTbcPtr = el(b, c);
                q->BJTcbPtr = el(c, b);
            }
            if (m->BJTlateral) {
                q->BJTbpsPtr = el(bp, s);
                q->BJTsbpPtr = el(s, bp);
            }
            q->BJTxxPtr = el(x, x);
            if (m->given(BJT_MOD_PNP)) {
                // Allocated once, zero filled, and kept over repeated setups; BJTdestroy frees it.
                // PPinstanceSetup still runs each time, because matrix elements and state offsets
                // are assigned anew.
                if (!q->BJTpnp) {
                    q->BJTpnp = static_cast<sParasiticPNPinstance*>(
                        std::calloc(1, sizeof(sParasiticPNPinstance)));
                    q->BJTpnp->host = q;
                }
                PPinstanceSetup(matrix, ckt, m, q->BJTpnp, numStates);
            }
        }
    }
}

// Derives the temperature dependent values of each instance from the card's values, which stay
// mostly as given so that the function can run again for another temperature. It needs the
// defaults from BJTsetup.
void BJTtemp(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sBJTmodel*>(models); m;
         m = static_cast<sBJTmodel*>(m->GENnextModel)) {
        if (!m->given(BJT_MOD_TNOM)) m->BJTtnom = ckt->CKTnomTemp;
        // A refused tnom skips the model with all its instances, as the laws below divide by tnom.
        if (DEVrefuseNominalAbsoluteZero("Bipolar transistor", m->GENmodName, m->BJTtnom))
            continue;
        // In this and the next factor, 0 stands for an effect that is switched off, so a parameter
        // that is absent or zero never causes a division by zero.
        m->BJTinvRollOffR = (m->given(BJT_MOD_IKR) && m->BJTikr != 0.0) ? 1.0 / m->BJTikr : 0.0;
        m->BJTtransitTimeVBCFactor =
            (m->given(BJT_MOD_VTF) && m->BJTvtf != 0.0) ? 1.0 / (1.44 * m->BJTvtf) : 0.0;
        // PTF is in degrees: 30 degrees with TF = 1 ns gives 0.5236 ns.
        m->BJTexcessPhaseFactor = m->BJTptf / 57.29577951308232 * m->BJTtf;
        if (!m->given(BJT_MOD_FC)) m->BJTfc = 0.5;
        // Keeps 1 - FC above zero, as its logarithm is taken next.
        if (m->BJTfc > 0.9999) {
            SpiceLog("BJT model %s, parameter Fc limited to 0.9999\n", m->GENmodName);
            m->BJTfc = 0.9999;
        }
        const Real xfc = std::log(1.0 - m->BJTfc);
        m->BJTxfc = xfc;
        // Coefficients for the depletion capacitance above FC times the junction potential, where
        // a straight line replaces the power law. FC=0.5 and MJE=0.33 give f2 = 0.5^1.33 = 0.398
        // and f3 = 1 - 0.5 * 1.33 = 0.335.
        m->BJTf2 = std::exp((1.0 + m->BJTmje) * xfc);
        m->BJTf3 = 1.0 - m->BJTfc * (1.0 + m->BJTmje);
        m->BJTf6 = std::exp((1.0 + m->BJTmjc) * xfc);
        m->BJTf7 = 1.0 - m->BJTfc * (1.0 + m->BJTmjc);
        if (m->given(BJT_MOD_PNP)) PPmodelTemp(m);
        const Real tnom = m->BJTtnom;
        const Real gmin = ckt->CKTgmin;
        // The floor keeps the divisor in the critical voltages below away from zero.
        const Real zcrit = ckt->CKTzcrit > 0.001 ? ckt->CKTzcrit : Real(0.001);

        for (auto* q = static_cast<sBJTinstance*>(m->GENinstances); q;
             q = static_cast<sBJTinstance*>(q->GENnextInstance)) {
            // An instance's own temperature wins, then the model's TABS plus its local offset,
            // then the circuit temperature plus the global offset. The flag is not set here, so a
            // change of CKTtemp reaches the instance at the next call.
            if (!(q->BJTflags & BJT_TEMP_GIVEN)) {
                if (m->given(BJT_MOD_TABS))
                    q->BJTtemp = m->BJTtabs + m->BJTtrelLocal;
                else
                    q->BJTtemp = ckt->CKTtemp + m->BJTtrelGlobal;
            }
            // Results kept from the former temperature no longer apply. They are dropped before
            // the absolute zero test, so an instance skipped there holds none either.
            q->BJTjunctions.kept = false;
            q->BJTscaled.valid = false;
            const Real T = q->BJTtemp, dT = T - tnom;
            if (DEVrefuseAbsoluteZero(q->GENname, T, "bipolar transistor", m->GENmodName))
                continue;
            const Real vaf = m->BJTvaf * Poly(m->BJTtvaf1, m->BJTtvaf2, dT);
            // A stored inverse of 0 means no Early effect. It covers a VAF of zero and one that
            // its temperature polynomial drives to zero or below.
            q->BJTtInvVAF = vaf > 0.0 ? 1.0 / vaf : 0.0;
            const Real var = m->BJTvar * Poly(m->BJTtvar1, m->BJTtvar2, dT);
            q->BJTtInvVAR = var > 0.0 ? 1.0 / var : 0.0;
            q->BJTtBVCBO = m->BJTbvcbo * Poly(m->BJTtbvcbo1, m->BJTtbvcbo2, dT);
            const Real ikf = m->BJTikf * Poly(m->BJTtikf1, m->BJTtikf2, dT);
            q->BJTtInvIKF = ikf != 0.0 ? 1.0 / ikf : 0.0;
            Real f = Poly(m->BJTtrb1, m->BJTtrb2, dT);
            // A polynomial that falls below gmin gives zero resistance instead of a tiny or
            // negative one.
            q->BJTtRB = m->BJTrb * (f < gmin ? 0.0 : f);
            f = Poly(m->BJTtrm1, m->BJTtrm2, dT);
            q->BJTtRBM = m->BJTrbm * (f < gmin ? 0.0 : f);
            // Cleared first so that nothing from an earlier temperature remains when the branch
            // below is not taken.
            q->BJTtRE = 0.0;
            q->BJTtInvRE = 0.0;
            if (m->given(BJT_MOD_RE) && m->BJTre != 0.0) {
                f = Poly(m->BJTtre1, m->BJTtre2, dT);
                if (!(f < gmin)) {
                    q->BJTtRE = m->BJTre * f;
                    q->BJTtInvRE = 1.0 / q->BJTtRE;
                }
            }
            q->BJTtInvRC = 0.0;
            if (m->given(BJT_MOD_RC) && m->BJTrc != 0.0) {
                f = Poly(m->BJTtrc1, m->BJTtrc2, dT);
                if (!(f < gmin)) q->BJTtInvRC = 1.0 / (m->BJTrc * f);
            }

            const Real vt = kKoverQ * T;
            const Real fact1 = tnom / kRefTemp, fact2 = T / kRefTemp;
            // The junction potential at the reference temperature comes from the card's
            // value by the temperature law taken at tnom, and goes to T by the law at T.
            const Real pbfact1 = PbFactor(tnom), pbfact = PbFactor(T);
            const Real ratio = T / tnom;
            // Exponent of the saturation current law: band gap term plus XTI * ln(T / tnom). For
            // EG=1.11, XTI=3, tnom=300 and T=310 it is 1.385 + 0.098 = 1.483, so the currents grow
            // about 4.4 times. At T = tnom it is 0 and the card's values come back.
            const Real factlog = m->BJTeg * (ratio - 1.0) / vt + m->BJTxti * std::log(ratio);
            const Real factor = std::exp(factlog);
            const Real bfactor = std::pow(ratio, m->BJTxtb);
            q->BJTtIBC = m->BJTibc * factor;
            q->BJTtIBE = m->BJTibe * factor;
            q->BJTtBF = m->BJTbf * bfactor;
            q->BJTtBR = m->BJTbr * bfactor;
            // The leakage currents follow the same law with the exponent divided by their emission
            // coefficient, and are divided by the factor that scales the gains.
            q->BJTtISE = m->BJTise * std::exp(factlog / m->BJTne) / bfactor;
            q->BJTtISC = m->BJTisc * std::exp(factlog / m->BJTnc) / bfactor;

            auto junction = [&](Real vj, Real mj, Real cj, Real* vjT, Real* cjT) {
                // pbo is the potential at kRefTemp, undone from the card's value at tnom and then
                // carried to T. The capacitance makes the same two steps, dividing by the tnom
                // correction and multiplying by the one for T. When T equals tnom both cancel and
                // vj and cj return unchanged.
                const Real pbo = (vj - pbfact1) / fact1;
                const Real gmaold = (vj - pbo) / pbo;
                *vjT = fact2 * pbo + pbfact;
                const Real gmanew = (*vjT - pbo) / pbo;
                Real c = cj * (1.0 + mj * (4e-4 * (T - kRefTemp) - gmanew)) /
                         (1.0 + mj * (4e-4 * (tnom - kRefTemp) - gmaold));
                *cjT = c < 0.0 ? 0.0 : c;
            };
            junction(m->BJTvje, m->BJTmje, m->BJTcje, &q->BJTtVJE, &q->BJTtCJE);
            junction(m->BJTvjc, m->BJTmjc, m->BJTcjc, &q->BJTtVJC, &q->BJTtCJC);
            q->BJTtDepCapBE = m->BJTfc * q->BJTtVJE;
            q->BJTtDepCapBC = m->BJTfc * q->BJTtVJC;
            // Depletion charge up to FC * vj per unit of zero bias capacitance. The general
            // formula becomes 0/0 as mj nears 1, so its limit, -vj * ln(1 - FC), takes over there.
            // For vj = 0.75 and FC = 0.5, mj = 0.33 gives 0.416 and mj = 1 gives 0.520.
            auto f1 = [&](Real vjT, Real mj) {
                return std::fabs(1.0 - mj) > 1e-5
                           ? vjT * (1.0 - std::exp((1.0 - mj) * xfc)) / (1.0 - mj)
                           : vjT * (-xfc);
            };
            q->BJTtf1 = f1(q->BJTtVJE, m->BJTmje);
            q->BJTtf5 = f1(q->BJTtVJC, m->BJTmjc);

            // Critical voltage for limiting junction steps between iterations. A zero current
            // would put a division by zero inside the logarithm, so it gets 0. With vt = 0.02585,
            // a current of 1e-16 and zcrit = 1 the result is about 0.858 V.
            q->BJTvcritBC = q->BJTtIBC > 0.0 ? vt * std::log(vt / (zcrit * q->BJTtIBC)) : 0.0;
            q->BJTvcritBE = q->BJTtIBE > 0.0 ? vt * std::log(vt / (zcrit * q->BJTtIBE)) : 0.0;
            // Without leakage, BJTncVt and BJTvcritBCleak are not written, so a reader must test
            // BJTtISC first; the same goes for the emitter pair and BJTtISE.
            if (q->BJTtISC > 0.0) {
                q->BJTncVt = m->BJTnc * vt;
                q->BJTvcritBCleak = q->BJTncVt * std::log(q->BJTncVt / (zcrit * q->BJTtISC));
            }
            if (q->BJTtISE > 0.0) {
                q->BJTneVt = m->BJTne * vt;
                q->BJTvcritBEleak = q->BJTneVt * std::log(q->BJTneVt / (zcrit * q->BJTtISE));
            }
            q->BJTnsVt = m->BJTns * vt;
            // The area is already included here, unlike in BJTtIBC and BJTtIBE above, so it must
            // not be applied to this current again.
            q->BJTtISS = m->BJTiss * std::pow(ratio, -m->BJTxtb) *
                         std::exp((ratio - 1.0) * m->BJTeg / q->BJTnsVt) *
                         std::pow(ratio, m->BJTxti / m->BJTns) * q->BJTarea;
            q->BJTvcritSub = q->BJTtISS > 0.0
                                 ? q->BJTnsVt * std::log(q->BJTnsVt / (zcrit * q->BJTtISS))
                                 : 1.0;

            // RCO, VO and GAMMA move with temperature just for quasimod 1. With RCO=100, CN=2.42
            // and T / tnom = 1.1, BJTtRCO is about 126.
            if (m->BJTquasimod == 1) {
                q->BJTtGamma = m->BJTgamma * ratio * ratio * ratio *
                               std::exp(-(kCharge * m->BJTvg / kBoltz) * (1.0 / T - 1.0 / tnom));
                q->BJTtRCO = m->BJTrco * std::pow(ratio, m->BJTcn);
                q->BJTtVO = m->BJTvo * std::pow(ratio, m->BJTcn - m->BJTd);
            } else {
                q->BJTtGamma = m->BJTgamma;
                q->BJTtRCO = m->BJTrco;
                q->BJTtVO = m->BJTvo;
            }
            q->BJTqOverKT = kCharge / (kBoltz * T);
            q->BJTqOverKTrcoVo = q->BJTqOverKT * q->BJTtRCO / q->BJTtVO;
            if (q->BJTpnp) PPinstanceTemp(ckt, m, q->BJTpnp);
        }
    }
}

namespace {

// Null when the DEV_BJT slot belongs to another device, whose models must not be cast to
// sBJTmodel; a caller's loop then simply does not run.
sBJTmodel* BjtModels(const sCKTcircuit* ckt) {
    if (!ckt || DEVices[DEV_BJT] != &BJTinfo) return nullptr;
    return static_cast<sBJTmodel*>(ckt->CKThead[DEV_BJT]);
}

}  // namespace

int NeedAChack(const char* command) {
    if (!command) return 0;
    // Compares prefixes, so a full command line such as ".ac dec 10" matches; the match is case
    // sensitive.
    return (std::strncmp(command, ".ac", 3) == 0 || std::strncmp(command, ".noise", 6) == 0)
               ? 1
               : 0;
}

// Returns true when at least one transistor was marked off. The marks are gone afterwards, so an
// immediate second call returns false.
bool BJTclearOffDirective(sCKTcircuit* ckt) {
    bool any = false;
    for (sBJTmodel* m = BjtModels(ckt); m; m = static_cast<sBJTmodel*>(m->GENnextModel))
        for (auto* q = static_cast<sBJTinstance*>(m->GENinstances); q;
             q = static_cast<sBJTinstance*>(q->GENnextInstance))
            if (q->BJTflags & BJT_OFF) {
                q->BJTflags &= ~uint32_t(BJT_OFF);
                any = true;
            }
    return any;
}

bool PossibleBJTsubstrateCurrent(const sGENinstance* inst) {
    const auto* q = static_cast<const sBJTinstance*>(inst);
    // With no instance or model to judge by, the answer is the cautious one, that a current is
    // possible.
    if (!q || !q->GENmodPtr) return true;
    if (q->BJTm == 0.0) return false;
    const auto* m = static_cast<const sBJTmodel*>(q->GENmodPtr);
    return m->BJTiss != 0.0 || m->BJTcjs != 0.0 || m->given(BJT_MOD_PNP);
}

}  // namespace SPICE_NS

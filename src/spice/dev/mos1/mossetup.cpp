// Setup (defaults, internal nodes, states, matrix elements) and temperature adjustment of
// the MOSFET levels 1, 2 and 3.
#include "spice/precision.h"

#include "spice/dev/mos1/mosdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/dev/devsup/mosbind.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>
#include <iterator>

namespace SPICE_NS {

namespace {

// Both permittivities are in farads per metre, so tox has to be in metres and MOScox comes out in
// farads per square metre: tox = 1e-7 gives 3.45e-4.
constexpr Real kEpsOx = 3.45314379969e-11;
constexpr Real kEpsSi = 11.7 * 8.854214871e-12;
constexpr Real kPi = 3.141592653589793;

// Any type other than the level 2 and level 3 descriptors counts as level 1.
int LevelOf(const sGENmodel* m) {
    return m->GENmodType == DEV_MOS2 ? 2 : m->GENmodType == DEV_MOS3 ? 3 : 1;
}

// Fills the fields that the card left out, without setting their given bits, so later tests of
// given() still tell a card value from a default. Running it again is harmless for the same
// reason. MOSlevel must be set first. Defaults that depend on temperature or on other parameters,
// such as kp, phi, gamma and vto, are left to MOStemp.
void Defaults(sMOSmodel* m) {
    auto def = [m](uint64_t bit, Real& field, Real value) {
        if (!m->given(bit)) field = value;
    };
    const int level = m->MOSlevel;
    if (!m->given(MOSM_TYPE)) m->MOStype = 1;
    def(MOSM_K1, m->MOSk1, 0.25);
    def(MOSM_LAMBDA, m->MOSlambda, 0.0);
    def(MOSM_IS, m->MOSis, 1e-14);
    def(MOSM_JS, m->MOSjs, 0.0);
    def(MOSM_JSSW, m->MOSjssw, 0.0);
    def(MOSM_PB, m->MOSpb, 0.8);
    def(MOSM_MJ, m->MOSmj, 0.5);
    // The sidewall grading is the one default here whose value depends on the level.
    def(MOSM_MJSW, m->MOSmjsw, level == 1 ? 0.5 : 0.33);
    def(MOSM_FC, m->MOSfc, 0.5);
    def(MOSM_CBD, m->MOScbd, 0.0);
    def(MOSM_CBS, m->MOScbs, 0.0);
    def(MOSM_CJ, m->MOScj, 0.0);
    def(MOSM_CJSW, m->MOScjsw, 0.0);
    def(MOSM_CGSO, m->MOScgso, 0.0);
    def(MOSM_CGDO, m->MOScgdo, 0.0);
    def(MOSM_CGBO, m->MOScgbo, 0.0);
    def(MOSM_RD, m->MOSrd, 0.0);
    def(MOSM_RS, m->MOSrs, 0.0);
    def(MOSM_RG, m->MOSrg, 0.0);
    def(MOSM_RB, m->MOSrb, 0.0);
    def(MOSM_RSH, m->MOSrsh, 0.0);
    def(MOSM_RDS, m->MOSrds, 0.0);
    def(MOSM_LD, m->MOSld, 0.0);
    def(MOSM_WD, m->MOSwd, 0.0);
    def(MOSM_KF, m->MOSkf, 0.0);
    def(MOSM_AF, m->MOSaf, 1.0);
    def(MOSM_N, m->MOSn, 1.0);
    def(MOSM_TT, m->MOStt, 0.0);
    def(MOSM_GDSNOI, m->MOSgdsnoi, 1.0);
    if (!m->given(MOSM_NLEV)) m->MOSnlev = 2;
    if (level >= 2) {
        def(MOSM_DELTA, m->MOSdelta, 0.0);
        def(MOSM_VMAX, m->MOSvmax, 0.0);
        def(MOSM_XJ, m->MOSxj, 0.0);
        def(MOSM_NFS, m->MOSnfs, 0.0);
    }
    if (level == 2) {
        def(MOSM_UEXP, m->MOSuexp, 0.0);
        def(MOSM_UCRIT, m->MOSucrit, 1e4);
        def(MOSM_NEFF, m->MOSneff, 1.0);
    }
    if (level == 3) {
        def(MOSM_ETA, m->MOSeta, 0.0);
        def(MOSM_THETA, m->MOStheta, 0.0);
        // kappa has its own flag, raised in SetModel, because its table row sets no bit in
        // MOSgiven.
        if (!m->MOSkappaGiven) m->MOSkappa = 0.2;
    }
    if (level == 1) {
        m->MOStabs = m->given(MOSM_TABS) ? m->MOStabs : 0.0;
    }
    // Level 2 gets these zeros too, though MOStemp does not add the offsets at that level.
    def(MOSM_TRELLOCAL, m->MOStrelLocal, 0.0);
    def(MOSM_TRELGLOBAL, m->MOStrelGlobal, 0.0);
}

// An explicit resistance wins over sheet resistance times squares: r = 0, rsh = 20 and squares =
// 2.5 give 1/50 = 0.02. The result 0 means that there is no resistor, not an open circuit; in that
// case MOSsetup has left the inner and outer node the same.
Real Conductance(Real r, Real rsh, Real squares) {
    if (r != 0.0) return 1.0 / r;
    if (rsh * squares != 0.0) return 1.0 / (rsh * squares);
    return 0.0;
}

// The stamp targets of h that are the trash element or rhs[0].
uint32_t GroundStamps(const sMOSinstance* h, const Real* trash) {
    // The shared helper covers the targets that BindMosElements binds; the gate and bulk resistor
    // elements are added below.
    uint32_t bits = MosGroundStamps(h, trash, h->gNode(), h->bNode(), h->dNodePrime(),
                                    h->sNodePrime());
    // The order must match the stamp bits from MOSsGTgt upward, since the loop turns the index
    // straight into a shift.
    const Real* const resistors[] = {h->GTgtPtr, h->GTgPtr, h->GgtPtr,
                                     h->BTbtPtr, h->BTbPtr, h->BbtPtr};
    for (int i = 0; i < 6; i++)
        if (resistors[i] == trash) bits |= MOSsGTgt << i;
    return bits;
}

// The shape of h's stamp targets: from its nodes, kept only where the targets that the
// shape sums together are exactly those that are one element (the targets on ground are
// never stamped and do not count).
uint8_t StampShape(const sMOSinstance* h, uint32_t ground) {
    const int d = h->dNode(), s = h->sNode(), b = h->bNode(), dp = h->dNodePrime(),
              sp = h->sNodePrime();
    // The two shapes can hold at once: no series resistor at drain or source, and the inner source
    // on the bulk node. A transistor with neither needs no check of its targets and returns at
    // once.
    uint8_t shape = MOSshapeGeneral;
    if (d == dp && s == sp) shape |= MOSshapeNoSeries;
    if (sp == b) shape |= MOSshapeTied;
    if (shape == MOSshapeGeneral) return shape;
    // The targets by identity: the matrix elements by address, the rhs entries by node
    // (negated, apart from the addresses).
    const Real* const elements[] = {
        h->DdPtr,   h->GgPtr,  h->SsPtr,  h->BbPtr,   h->DPdpPtr, h->SPspPtr, h->DdpPtr,
        h->GbPtr,   h->GdpPtr, h->GspPtr, h->SspPtr,  h->BdpPtr,  h->BspPtr,  h->DPspPtr,
        h->DPdPtr,  h->BgPtr,  h->DPgPtr, h->SPgPtr,  h->SPsPtr,  h->DPbPtr,  h->SPbPtr,
        h->SPdpPtr, h->GTgtPtr, h->GTgPtr, h->GgtPtr, h->BTbtPtr, h->BTbPtr,  h->BbtPtr};
    // These stand for the indices 28 to 31 after the 28 matrix elements, so the positions of both
    // lists together are the 32 stamp bits. Reordering either list breaks the link to the ground
    // mask and to MOSstampGroup.
    const int rhsNodes[] = {h->gNode(), b, dp, sp};
    // The load takes a shape only while the gate and bulk resistors conduct nothing: their
    // targets are never stamped then.
    const uint32_t stamped =
        ~ground & ~(MOSsGTgt | MOSsGTg | MOSsGgt | MOSsBTbt | MOSsBTb | MOSsBbt);
    // A matrix element and a right-hand-side entry are never the same target, so a mixed pair
    // compares unequal.
    auto same = [&](int i, int j) {
        if (i < 28 && j < 28) return elements[i] == elements[j];
        if (i >= 28 && j >= 28) return rhsNodes[i - 28] == rhsNodes[j - 28];
        return false;
    };
    // Checks the 496 pairs once, during setup, so that the load can rely on the stored shape.
    for (int i = 0; i < 32; i++)
        for (int j = i + 1; j < 32; j++) {
            if (!(stamped >> i & 1) || !(stamped >> j & 1)) continue;
            const int gi = MOSstampGroup(shape, 1u << i), gj = MOSstampGroup(shape, 1u << j);
            // The test works both ways. Targets that share an element but not a group would be
            // summed wrongly, and so would targets that share a group but not an element. Group 0
            // means that the target stands alone. A gate wired to the drain, for example, can make
            // GgPtr and DPdpPtr one element; unless the shape groups them too, the general shape
            // is used.
            if (same(i, j) != (gi != 0 && gi == gj)) return MOSshapeGeneral;
        }
    return shape;
}

}  // namespace

// Runs before MOStemp, which relies on the level, defaults and nodes left here. numStates is a
// running total shared with the caller: each transistor with a nonzero m takes its block from it
// and moves it on.
void MOSsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    for (auto* m = static_cast<sMOSmodel*>(models); m;
         m = static_cast<sMOSmodel*>(m->GENnextModel)) {
        // Stored before Defaults is called, which chooses values by it.
        m->MOSlevel = LevelOf(m);
        const int level = m->MOSlevel;
        Defaults(m);
        m->MOSrdsConductance = (m->given(MOSM_RDS) && m->MOSrds != 0.0) ? 1.0 / m->MOSrds : 0.0;
        // A notice and no more: MOStemp works out the sidewall terms with pb, whatever pbsw says.
        if (level == 2 && m->given(MOSM_PBSW) && m->MOSpbsw != m->MOSpb)
            QuietSpiceLog("MOSFET model %s: pbsw is specified different than pb(unsupported).\n",
                          m->GENmodName);
        // Level 3 needs an oxide, so a missing or zero tox becomes 1e-7 here. Level 2 gets the
        // same default in MOStemp, while level 1 may go without.
        if (level == 3) {
            if (!m->given(MOSM_TOX) || m->MOStox == 0.0)
                m->MOStox = 1e-7;
            else if (m->MOStox < 2e-8)
                QuietSpiceLog("Model \"%s\": Oxide thickness thinner than recommended for a "
                              "level %d MOSFET.\n",
                              m->GENmodName, 3);
        }
        // Zero passes at levels 1 and 2, where MOStemp reads it as no oxide or replaces it.
        if (m->given(MOSM_TOX) && m->MOStox < 0.0)
            SpiceFatal("MOSFET model %s: oxide thickness tox=%g must not be negative",
                       m->GENmodName, double(m->MOStox));

        for (auto* h = static_cast<sMOSinstance*>(m->GENinstances); h;
             h = static_cast<sMOSinstance*>(h->GENnextInstance)) {
            // The card gave drain, gate, source and bulk; the terminals stay in slots 4 and 5
            // and the internal nodes take their places.
            h->GENnode[4] = h->GENnode[1];
            // Slots 1 and 3 must still hold the gate and bulk of the card at this point, because
            // they may be overwritten by internal nodes further down.
            h->GENnode[5] = h->GENnode[3];
            // The inner drain and source start out as the outer ones and stay so unless a series
            // resistance calls for a node of its own.
            h->GENnode[6] = h->GENnode[0];
            h->GENnode[7] = h->GENnode[2];
            // Done ahead of the test for m = 0, so a transistor that is taken out of the circuit
            // still registers its connections.
            AddFloatingNodeConnection(h->sNode(), h->dNode());
            if (level != 3) {
                AddFloatingNode(h->gNodeTerm());
                AddFloatingNode(h->bNodeTerm());
            }
            if (h->MOSgiven & MOS_IC_EXCESS)
                SpiceFatal("%s: ic takes at most three values (vds, vgs, vbs)",
                           Cap(h->GENname));
            if (!(h->MOSgiven & MOS_M_GIVEN)) h->m = 1.0;
            if (h->m < 0.0)
                SpiceFatal("%s: multiplicity m=%g must not be negative", Cap(h->GENname),
                           double(h->m));
            // A removed transistor gets no states, internal nodes or matrix elements. Its element
            // pointers are not set by this pass, so code that stamps or reads states has to test m
            // first, as the current outputs do.
            if (h->m == 0.0) {
                if (level == 1)
                    SpiceLog("%s: Setting m to zero removes the MOSFET from the circuit\n",
                             Cap(h->GENname));
                else
                    SpiceLog("%s: m-factor set to zero\n", Cap(h->GENname));
                continue;
            }
            // The offset is the start of a block of MOSnumStates consecutive entries in the state
            // vectors; with a total of 40 on entry, this transistor starts at 40.
            h->GENstate = *numStates;
            *numStates += MOSnumStates;
            // The instance value comes first, then the model value if given, then 0. l, w, ad and
            // as are missing here because they fall back on circuit-wide defaults, which MOStemp
            // applies.
            auto take = [&](uint32_t bit, Real& f, uint64_t mbit, Real mv) {
                if (!(h->MOSgiven & bit)) f = m->given(mbit) ? mv : 0.0;
            };
            take(MOS_PD_GIVEN, h->pd, MOSM_PD, m->MOSpd);
            take(MOS_PS_GIVEN, h->ps, MOSM_PS, m->MOSps);
            take(MOS_NRD_GIVEN, h->nrd, MOSM_NRD, m->MOSnrd);
            take(MOS_NRS_GIVEN, h->nrs, MOSM_NRS, m->MOSnrs);
            take(MOS_NRG_GIVEN, h->nrg, MOSM_NRG, m->MOSnrg);
            take(MOS_NRB_GIVEN, h->nrb, MOSM_NRB, m->MOSnrb);
            // The given bit stays clear, so MOSgetic can still replace these zeros with voltages
            // from a solution.
            if (!(h->MOSgiven & MOS_ICVBS_GIVEN)) h->icvbs = 0.0;
            if (!(h->MOSgiven & MOS_ICVDS_GIVEN)) h->icvds = 0.0;
            if (!(h->MOSgiven & MOS_ICVGS_GIVEN)) h->icvgs = 0.0;

            const Real rsh = m->MOSrsh;
            // The four conditions mirror those in Conductance and must change together with it. A
            // node made where the conductance is 0 would be cut off from its terminal. With rd =
            // 0, rsh = 20 and nrd = 2 a drain node is made, and MOStemp later gives it 1/40 =
            // 0.025.
            if (m->MOSrd != 0.0 || rsh * h->nrd != 0.0)
                h->GENnode[6] = CKTmkVolt(ckt, h->GENname, "drain")->number;
            if (m->MOSrs != 0.0 || rsh * h->nrs != 0.0)
                h->GENnode[7] = CKTmkVolt(ckt, h->GENname, "source")->number;
            if (m->MOSrg != 0.0 || rsh * h->nrg != 0.0)
                h->GENnode[1] = CKTmkVolt(ckt, h->GENname, "gate")->number;
            if (m->MOSrb != 0.0 || rsh * h->nrb != 0.0)
                h->GENnode[3] = CKTmkVolt(ckt, h->GENname, "bulk")->number;

            // Read after the four decisions above, so that the elements are bound to the final
            // nodes.
            const int d = h->dNode(), g = h->gNode(), s = h->sNode(), b = h->bNode(),
                      G = h->gNodeTerm(), B = h->bNodeTerm(), dp = h->dNodePrime(),
                      sp = h->sNodePrime();
            BindMosElements(matrix, h, d, g, s, b, dp, sp);
            auto el = [&](int r, int c) { return spGetElement(matrix, r, c); };
            // Without a gate resistor g equals G and these three are one element with GgPtr. Its
            // conductance is then 0, so sharing the element adds nothing.
            h->GTgtPtr = el(G, G);
            h->GTgPtr = el(G, g);
            h->GgtPtr = el(g, G);
            h->BTbtPtr = el(B, B);
            h->BTbPtr = el(B, b);
            h->BbtPtr = el(b, B);
            // Element (0, 0) is the sparse package's dummy for anything in the ground row or
            // column, so comparing against its address finds the stamps on ground. The mask must
            // come before the shape, which leaves those targets out of its check.
            h->groundStamps = GroundStamps(h, el(0, 0));
            h->stampShape = StampShape(h, h->groundStamps);
        }
    }
}

// Works in two stages: per model it completes the parameters at the nominal temperature, then per
// instance it carries them to the temperature of the device. It can be run again after a
// temperature change, since fields not given are derived afresh and the card values are kept apart
// by their given bits.
void MOStemp(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sMOSmodel*>(models); m;
         m = static_cast<sMOSmodel*>(m->GENnextModel)) {
        const int level = m->MOSlevel, type = m->MOStype;
        const char* name = m->GENmodName ? m->GENmodName : "";
        if (!m->given(MOSM_TNOM)) m->MOStnom = ckt->CKTnomTemp;
        const Real tnom = m->MOStnom;
        // A refused model is passed over together with its instances, because what follows divides
        // by tnom.
        if (DEVrefuseNominalAbsoluteZero("MOSFET", name, tnom)) continue;
        const Real fact1 = tnom / kRefTemp;
        const Real vtnom = tnom * kKoverQ;
        const Real egfet1 = EnergyGap(tnom);
        const Real pbfact1 = PbFactor(tnom);

        // Values that follow from the parameters given, recomputed on every pass.
        if (!m->given(MOSM_KP)) m->MOSkp = 2e-5;
        if (!m->given(MOSM_PHI)) m->MOSphi = 0.6;
        if (!m->given(MOSM_GAMMA)) m->MOSgamma = 0.0;
        if (!m->given(MOSM_VTO)) m->MOSvto = 0.0;
        if (!m->given(MOSM_U0)) m->MOSu0 = 600.0;
        if (!m->given(MOSM_TPG)) m->MOStpg = 1;
        if (!m->given(MOSM_NSS)) m->MOSnss = 0.0;
        // Zero stands for no oxide. At level 1 without tox it stays so, coxWL becomes 0, and kp,
        // phi, gamma and vto keep the plain defaults above even if nsub is given.
        m->MOScox = 0.0;
        bool oxide = true;
        if (level == 1) {
            oxide = m->given(MOSM_TOX) && m->MOStox != 0.0;
            if (oxide && m->MOStox < 6e-8)
                QuietSpiceLog("Model \"%s\": Oxide thickness thinner than recommended for a "
                              "level %d MOSFET.\n",
                              name, 1);
        } else if (level == 2) {
            if (!m->given(MOSM_TOX) || m->MOStox == 0.0)
                m->MOStox = 1e-7;
            else if (m->MOStox < 3e-8)
                QuietSpiceLog("Model \"%s\": Oxide thickness thinner than recommended for a "
                              "level %d MOSFET.\n",
                              name, 2);
        }
        // The factor 1e-4 turns u0 from square centimetres into square metres. With tox = 1e-7 and
        // u0 = 600, kp = 600 * 3.453e-4 * 1e-4, about 2.07e-5.
        if (oxide) {
            m->MOScox = kEpsOx / m->MOStox;
            if (!m->given(MOSM_KP)) m->MOSkp = m->MOSu0 * m->MOScox * 1e-4;
            if (m->given(MOSM_NSUB)) {
                // nsub is per cubic centimetre, hence 1e6 to reach the unit of the intrinsic
                // density it is compared with. At or below that density the logarithm for phi
                // would be zero or negative. Level 1 carries on with the plain defaults; the other
                // levels stop.
                if (m->MOSnsub * 1e6 <= 1.45e16) {
                    m->MOSnsub = 0.0;
                    if (level == 1)
                        SpiceLog("%s: Nsub < Ni\n", name);
                    else
                        SpiceFatal("%s: Nsub < Ni", Cap(name));
                } else {
                    // Twice the Fermi potential, kept at 0.1 or more. nsub = 1e15 gives 2 *
                    // 0.02587 * ln(68966), about 0.576 V at 300.15 K.
                    if (!m->given(MOSM_PHI))
                        m->MOSphi = std::max<Real>(
                            0.1, 2.0 * vtnom * std::log(m->MOSnsub * 1e6 / 1.45e16));
                    const Real fermis = type * 0.5 * m->MOSphi;
                    Real wkfng = 3.2;
                    // With tpg = 0 the fixed value stands. Otherwise type * tpg picks the band
                    // edge: +1 gives 3.25 and -1 gives 3.25 + egfet1. An n-channel device with tpg
                    // = 1 ends with wkfms = -(egfet1 + phi) / 2, or -0.86 for a gap of 1.12 and
                    // phi of 0.6.
                    if (m->MOStpg != 0)
                        wkfng = 3.25 + 0.5 * egfet1 - type * Real(m->MOStpg) * 0.5 * egfet1;
                    const Real wkfms = wkfng - (3.25 + 0.5 * egfet1 + fermis);
                    if (!m->given(MOSM_GAMMA))
                        m->MOSgamma =
                            std::sqrt(2.0 * kEpsSi * kCharge * m->MOSnsub * 1e6) / m->MOScox;
                    // Comes after phi and gamma because it uses both. nss is per square
                    // centimetre, hence the factor 1e4. The type turns the sign of the body term,
                    // so a p-channel threshold moves downward.
                    if (!m->given(MOSM_VTO)) {
                        const Real vfb = wkfms - m->MOSnss * 1e4 * kCharge / m->MOScox;
                        m->MOSvto = vfb + type * (m->MOSgamma * std::sqrt(m->MOSphi) + m->MOSphi);
                    }
                    if (level == 2) m->MOSxd = std::sqrt(2.0 * kEpsSi / (kCharge * m->MOSnsub * 1e6));
                    // Level 3 keeps the square, MOSalpha, beside its root MOSxd.
                    if (level == 3) {
                        m->MOSalpha = 2.0 * kEpsSi / (kCharge * m->MOSnsub * 1e6);
                        m->MOSxd = std::sqrt(m->MOSalpha);
                    }
                }
            }
            // Stands outside the nsub test because delta acts without a doping value; MOScox is
            // nonzero here since level 3 has an oxide.
            if (level == 3) m->MOSnarrowFactor = m->MOSdelta * 0.5 * kPi * kEpsSi / m->MOScox;
        }
        // Written as a negated comparison so that a NaN is caught too. The instances below take
        // the square root of phi.
        if (!(m->MOSphi > 0.0))
            SpiceFatal("MOSFET model %s: surface potential phi=%g must be positive", name,
                       double(m->MOSphi));

        for (auto* h = static_cast<sMOSinstance*>(m->GENinstances); h;
             h = static_cast<sMOSinstance*>(h->GENnextInstance)) {
            // Level 2 clears the operating mode and threshold on each pass and goes on even with m
            // = 0; the other levels skip such an instance.
            if (level == 2) {
                h->mode = 1;
                h->von = 0.0;
            } else if (h->m == 0.0) {
                continue;
            }
            // A temperature on the instance wins. Next comes t_abs with the local offset, and last
            // the circuit temperature with the global one: 300.15 with t_rel_gobal = 10 gives
            // 310.15. The given bit stays clear, so a change of circuit temperature is picked up
            // on the next pass.
            if (!(h->MOSgiven & MOS_TEMP_GIVEN)) {
                if (level != 2 && m->given(MOSM_TABS))
                    h->temp = m->MOStabs + m->MOStrelLocal;
                else
                    h->temp = ckt->CKTtemp + (level != 2 ? m->MOStrelGlobal : 0.0);
            }
            const Real T = h->temp;
            // Only this instance is skipped; the rest of the model is still processed.
            if (DEVrefuseAbsoluteZero(h->GENname, T, "MOSFET", m->GENmodName)) continue;
            const Real vt = T * kKoverQ;
            const Real ratio = T / tnom;
            const Real fact2 = T / kRefTemp;
            const Real egfet = EnergyGap(T);
            const Real pbfact = PbFactor(T);

            if (!(h->MOSgiven & MOS_AD_GIVEN))
                h->ad = m->given(MOSM_AD) ? m->MOSad : ckt->CKTdefaultMosAD;
            if (!(h->MOSgiven & MOS_AS_GIVEN))
                h->as = m->given(MOSM_AS) ? m->MOSas : ckt->CKTdefaultMosAS;
            if (!(h->MOSgiven & MOS_L_GIVEN))
                h->l = m->given(MOSM_L) ? m->MOSl : ckt->CKTdefaultMosL;
            if (!(h->MOSgiven & MOS_W_GIVEN))
                h->w = m->given(MOSM_W) ? m->MOSw : ckt->CKTdefaultMosW;
            // The diffusion reaches under the gate from both ends: l = 2e-6 with ld = 1e-7 leaves
            // 1.8e-6. The negated test stops on zero and NaN as well, since beta divides by Leff.
            const Real Leff = h->l - 2.0 * m->MOSld;
            if (!(Leff > 0.0))
                SpiceFatal("%s: effective channel length less than zero\n", Cap(h->GENname));
            const Real Weff = h->w - 2.0 * m->MOSwd;
            if (!(Weff > 0.0))
                SpiceFatal("%s: effective channel width less than zero\n", Cap(h->GENname));

            // This is T/tnom to the power 1.5, by which mobility and kp fall as the device warms.
            // At a ratio of 1.1 it is 1.154, and kp = 2e-5 becomes 1.73e-5.
            const Real ratio4 = ratio * std::sqrt(ratio);
            h->kpT = m->MOSkp / ratio4;
            h->u0T = m->MOSu0 / ratio4;
            // The potential goes from tnom to the reference temperature and from there to T. When
            // T equals tnom the two steps cancel and phiT is phi again.
            const Real phio = (m->MOSphi - pbfact1) / fact1;
            h->phiT = fact2 * phio + pbfact;
            h->ycBulk = sYCbulkTerms{};  // the charges form their bulk terms afresh
            // Terms kept from an earlier pass belong to the old temperature and must not survive
            // it.
            h->junctionS = h->junctionD = sMOSjunctionTerms{};
            // vbiT is the threshold without its body term, and vtoT adds that term back at zero
            // bias. At T = tnom vtoT equals vto.
            h->vbiT = m->MOSvto - type * m->MOSgamma * std::sqrt(m->MOSphi) +
                      0.5 * (egfet1 - egfet) + type * 0.5 * (h->phiT - m->MOSphi);
            h->vtoT = h->vbiT + type * m->MOSgamma * std::sqrt(h->phiT);
            // Equals 1 at T = tnom, so the saturation currents are then those of the card.
            const Real factor = std::exp(-egfet / vt + egfet1 / vtnom);
            h->isT = m->MOSis * factor;
            h->jsT = m->MOSjs * factor;

            // Junction capacitances take the same two steps: c1 brings them back to the reference
            // temperature and c2 forward to T, and the product is 1 at T = tnom. Bottom
            // capacitances use mj and the sidewall uses mjsw, which is why cjswT has factors of
            // its own.
            const Real pbo = (m->MOSpb - pbfact1) / fact1;
            const Real gmaold = (m->MOSpb - pbo) / pbo;
            const Real c1 = 1.0 / (1.0 + m->MOSmj * (4e-4 * (tnom - kRefTemp) - gmaold));
            h->cbdT = m->MOScbd * c1;
            h->cbsT = m->MOScbs * c1;
            h->cjT = m->MOScj * c1;
            h->cjswT = m->MOScjsw / (1.0 + m->MOSmjsw * (4e-4 * (tnom - kRefTemp) - gmaold));
            h->pbT = fact2 * pbo + pbfact;
            const Real gmanew = (h->pbT - pbo) / pbo;
            const Real c2 = 1.0 + m->MOSmj * (4e-4 * (T - kRefTemp) - gmanew);
            h->cbdT *= c2;
            h->cbsT *= c2;
            h->cjT *= c2;
            h->cjswT *= 1.0 + m->MOSmjsw * (4e-4 * (T - kRefTemp) - gmanew);
            // Forward bias at which the junction changes over to the polynomial below; fc = 0.5
            // and pbT = 0.8 put it at 0.4 V.
            h->depCapT = m->MOSfc * h->pbT;

            const Real zc = ckt->CKTzcrit;
            // A zero in any of the three sends both junctions back to isT. The saturation currents
            // further down make the same choice, and the two must agree.
            if (h->jsT == 0.0 || h->ad == 0.0 || h->as == 0.0) {
                h->vcritS = h->vcritD = vt * std::log(vt / (zc * h->isT));
            } else {
                h->vcritD = vt * std::log(vt / (zc * h->jsT * h->ad));
                h->vcritS = vt * std::log(vt / (zc * h->jsT * h->as));
            }
            // A junction without saturation current is never limited.
            if (!std::isfinite(h->vcritD)) h->vcritD = 1.0;
            if (!std::isfinite(h->vcritS)) h->vcritS = 1.0;

            // A total capacitance on the model wins over the one per area: with cbd = 0, cj = 2e-4
            // and ad = 1e-10 the result is about 2e-14, before temperature scaling. The sidewall
            // is added separately even when cbd is used.
            h->czbd = m->MOScbd > 0.0 ? h->cbdT : m->given(MOSM_CJ) ? h->cjT * h->ad : 0.0;
            h->czbdsw = m->given(MOSM_CJSW) ? h->cjswT * h->pd : 0.0;
            h->czbs = m->MOScbs > 0.0 ? h->cbsT : m->given(MOSM_CJ) ? h->cjT * h->as : 0.0;
            h->czbssw = m->given(MOSM_CJSW) ? h->cjswT * h->ps : 0.0;

            const Real fc = m->MOSfc, mj = m->MOSmj, mjsw = m->MOSmjsw;
            const Real s = std::pow(1.0 - fc, -mj), ssw = std::pow(1.0 - fc, -mjsw);
            // The extended level 3 tests and divides by 1 - grading rounded to double.
            const bool narrow = Build::kExtended && level == 3;
            // Integral of the depletion capacitance from 0 to fc, in units of the potential. Near
            // a grading of 1 the quotient tends to 0/0, so its limit, the logarithm, is used: fc =
            // 0.5 gives 0.586 at x = 0.5 and 0.693 at x = 1.
            auto Bf = [fc, narrow](Real x) {
                const Real d = narrow ? Real(double(1.0 - x)) : 1.0 - x;
                return std::fabs(d) > 1e-5 ? (1.0 - std::pow(1.0 - fc, 1.0 - x)) / d
                                           : -std::log(1.0 - fc);
            };
            // Above depCapT the capacitance is the line f2 + f3 * v, and f4 is the constant that
            // makes the charge continuous there. With cz = 1, no sidewall and fc = mj = 0.5, f2 is
            // 0.707 and f3 * depCapT is 0.707; their sum 1.414 equals the depletion formula at
            // that point. f4 reads f2 and f3, so it comes last.
            auto coeffs = [&](Real cz, Real czsw, Real* f2, Real* f3, Real* f4) {
                *f2 = (cz * (1.0 - fc * (1.0 + mj)) * s + czsw * (1.0 - fc * (1.0 + mjsw)) * ssw) /
                      (1.0 - fc);
                *f3 = (cz * mj * s + czsw * mjsw * ssw) / ((1.0 - fc) * h->pbT);
                *f4 = cz * h->pbT * Bf(mj) + czsw * h->pbT * Bf(mjsw) -
                      0.5 * *f3 * h->depCapT * h->depCapT - h->depCapT * *f2;
            };
            coeffs(h->czbd, h->czbdsw, &h->f2d, &h->f3d, &h->f4d);
            coeffs(h->czbs, h->czbssw, &h->f2s, &h->f3s, &h->f4s);

            h->drainConductance = Conductance(m->MOSrd, m->MOSrsh, h->nrd);
            h->sourceConductance = Conductance(m->MOSrs, m->MOSrsh, h->nrs);
            h->gateConductance = Conductance(m->MOSrg, m->MOSrsh, h->nrg);
            h->bulkConductance = Conductance(m->MOSrb, m->MOSrsh, h->nrb);

            // These limits lead to log messages and nothing else; the computation goes on with the
            // sizes as given.
            const Real lmin = level == 1 ? 1e-5 : level == 2 ? 2e-6 : 8e-7;
            const Real wmin = level == 1 ? 1e-5 : 2e-6;
            if (Leff < lmin)
                QuietSpiceLog("Instance \"%s\": Length shorter than recommended for a level %d "
                              "MOSFET.\n",
                              h->GENname, level);
            if (Weff < wmin)
                QuietSpiceLog("Instance \"%s\": Width narrower than recommended for a level %d "
                              "MOSFET.\n",
                              h->GENname, level);

            // Bottom plus sidewall current, per junction. In the fallback both junctions share
            // isT, and jssw has no effect.
            if (h->jsT != 0.0 && h->ad != 0.0 && h->as != 0.0) {
                const Real jsswT = m->MOSjssw * factor;
                h->isD = h->jsT * h->ad + jsswT * h->pd;
                h->isS = h->jsT * h->as + jsswT * h->ps;
            } else {
                h->isD = h->isS = h->isT;
            }
            // These products are for a single device; the multiplicity m is applied where they are
            // used, as in the operating point table.
            h->cgsoW = m->MOScgso * Weff;
            h->cgdoW = m->MOScgdo * Weff;
            h->cgboL = m->MOScgbo * Leff;
            h->beta = h->kpT * Weff / Leff;
            // Level 1 takes the effective width here, levels 2 and 3 the drawn one.
            h->coxWL = m->MOScox * Leff * (level == 1 ? Weff : h->w);
            h->Leff = Leff;
            h->Weff = Weff;
            h->vtj = h->temp * kKoverQ * m->MOSn;
            h->lambdaBeta = m->MOSlambda * h->beta;
            // These calls receive nothing but the model and the instance, so they stand after the
            // scaled values and effective sizes have been stored.
            if (level == 2) MOS2geometryTerms(m, h);
            if (level == 3) MOS3geometryTerms(m, h);
            // The level-1 and level-3 currents form their body terms afresh.
            h->mos1body = sMOS1bodyTerms{};
            h->mos3body = sMOS3bodyTerms{};
            // A junction has charge to track if the transit time or either of its capacitances is
            // nonzero; the flag is false when all three are zero.
            h->qbsOn = m->MOStt != 0.0 || h->czbs != 0.0 || h->czbssw != 0.0;
            h->qbdOn = m->MOStt != 0.0 || h->czbd != 0.0 || h->czbdsw != 0.0;
        }
    }
}

}  // namespace SPICE_NS

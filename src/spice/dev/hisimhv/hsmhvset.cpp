// Setup of the HiSIM-HV family: model defaults and version, instance defaults, internal
// nodes, state slots and matrix elements, binning, range checks and unit conversions.
#include "spice/precision.h"

#include "spice/dev/hisimhv/hsmhvdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace SPICE_NS {

// Turns model and instance cards into records ready for evaluation, driven by HSMHVsetup at the
// end. A model first gets its defaults; then each of its instances takes its own or the model's
// values, gets its nodes, matrix elements and stamp list, and has its parameters binned,
// range-checked and converted in place; last the model itself is checked and converted into a
// separate set. The order matters, since later steps read what earlier ones wrote. The range and
// minimum checks print a warning and leave the value as it is; a value equal to a limit passes,
// and NaN draws no warning.
void RANGECHECK(double value, double min, double max, const char* name) {
    if (value < min || value > max)
        QuietSpiceLog("warning(HiSIMHV): The model/instance parameter %s (= %e) must be in the "
                      "range [%e , %e].\n",
                      name, value, min, max);
}

void MINCHECK(double value, double min, const char* name) {
    if (value < min)
        QuietSpiceLog("warning(HiSIMHV): The model/instance parameter %s (= %e) must be greater "
                      "than %e.\n",
                      name, value, min);
}

namespace {

// Selector defaults (the integer options).
#define HV_SELECTOR_DEFAULTS(D)                                                              \
    D(corsrd, 3) D(corg, 0) D(coiprv, 1) D(copprv, 1) D(coadov, 1) D(coisub, 0) D(coiigs, 0) \
    D(cogidl, 0) D(coovlp, 1) D(coovlps, 0) D(coflick, 0) D(coisti, 0) D(conqs, 0)           \
    D(cothrml, 0) D(coign, 0) D(codfm, 0) D(corbnet, 0) D(coselfheat, 0) D(cosubnode, 0)     \
    D(cosym, 0) D(cotemp, 0) D(coldrift, 0)

// Real defaults that are not 0 and depend on nothing else, in pass order; the others
// (xwdc, xwdld, mueph1, bb) are set in place.
#define HV_REAL_DEFAULTS(D)                                                                   \
    D(vmax, 1e7) D(bgtmp1, 9.025e-5) D(bgtmp2, 1e-7) D(eg0, 1.1785) D(tox, 3e-8) D(xld, 3e-8) \
    D(lovers, 3e-8) D(rdov12, 1) D(rdov13, 1) D(rdict1, 1) D(rdslp2, 1) D(loverld, 1e-6)      \
    D(ldrift1, 1e-6) D(ldrift2, 1e-6) D(ldrift2s, 1e-6) D(ddltmax, 1) D(ddltict, 10)          \
    D(vfbover, -0.5) D(nover, 3e16) D(saref, 1e-6) D(sbref, 1e-6) D(wl1p, 1) D(wl2p, 1)       \
    D(xqy2, 2) D(rd, 0.005) D(vfbc, -1) D(vbi, 1.1) D(nsubc, 1e17) D(parl2, 1e-8)             \
    D(nsubp, 1e17) D(nsubwp, 1) D(scp1, 1) D(scp2, 0.1) D(sc1, 1) D(sc2, 1) D(pgd2, 1)        \
    D(pgd3, 0.8) D(ndep, 1) D(ndeplp, 1) D(ninv, 0.5) D(muecb0, 1000) D(muecb1, 100)          \
    D(mueph0, 0.3) D(muepwp, 1) D(mueplp, 1) D(muepsp, 1) D(muesr0, 2) D(muesr1, 1e16)        \
    D(mueswp, 1) D(mueslp, 1) D(muetmp, 1.7) D(sub1, 0.05) D(sub2, 100) D(svgs, 0.8)          \
    D(svbs, 0.5) D(svds, 0.8) D(slg, 3e-8) D(sub1l, 0.0025) D(sub2l, 2e-6) D(fn1, 50)         \
    D(fn2, 1.7e-4) D(fvbs, 0.012) D(svgslp, 1) D(svgswp, 1) D(svbslp, 1) D(slglp, 1)          \
    D(sub1lp, 1) D(nsti, 1e17) D(wstilp, 1) D(wstiwp, 1) D(muesti3, 1) D(nsubpsti3, 1)        \
    D(lpext, 1e-50) D(npext, 1e17) D(bs2, 0.9) D(tpoly, 2e-7) D(js0, 5e-7) D(nj, 1)           \
    D(njsw, 1) D(xti, 2) D(cj, 5e-4) D(cjsw, 5e-10) D(cjswg, 5e-10) D(mj, 0.5) D(mjsw, 0.33)  \
    D(mjswg, 0.33) D(pb, 1) D(pbsw, 1) D(pbswg, 1) D(clm1, 0.05) D(clm2, 2) D(clm3, 1)        \
    D(clm5, 1) D(vover, 0.3) D(voverp, 0.3) D(nsubcwp, 1) D(qme2, 1) D(gidl1, 2)              \
    D(gidl2, 3e7) D(gidl3, 0.9) D(gidl4, 0.9) D(gidl5, 0.2) D(gleak1, 50) D(gleak2, 1e7)      \
    D(gleak3, 0.06) D(gleak4, 4) D(gleak5, 7500) D(gleak6, 0.25) D(gleak7, 1e-6)              \
    D(glpart1, 0.5) D(glksd1, 1e-15) D(glksd2, 5e6) D(glksd3, -5e6) D(glkb1, 5e-16)           \
    D(glkb2, 1) D(vzadd0, 0.01) D(pzadd0, 0.005) D(nftrp, 1e10) D(nfalp, 1e-19) D(falph, 1)   \
    D(kappa, 3.9) D(vdiffj, 6e-4) D(dly1, 1e-10) D(dly2, 0.7) D(dly3, 8e-7) D(tnom, 27)       \
    D(ovslp, 2e-8) D(ovmag, 500) D(gbmin, 1e-12) D(rbpb, 50) D(rbpd, 50) D(rbps, 50)          \
    D(rbdb, 50) D(rbsb, 50) D(mphdfm, -0.3) D(rdvg12, 100) D(rth0, 0.1) D(cth0, 1e-7)         \
    D(powrat, 1) D(qdftvd, 1) D(xldld, 1e-6) D(rdvd, 0.07) D(qovsm, 0.2) D(rd21, 1)           \
    D(rd23, 0.005) D(rdvdlp, 1) D(rdvdsp, 1) D(rd23lp, 1) D(rd23sp, 1) D(rdsp, 1)             \
    D(rth0wp, 1) D(ninvdwp, 1) D(vbsmin, -10.5) D(rdvsub, 1) D(rdvdsub, 0.3) D(ddrift, 1e-6)  \
    D(vbisub, 0.7) D(nsubsub, 1e15) D(lmin, 0) D(lmax, 1) D(wmin, 0) D(wmax, 1) D(lbinn, 1)   \
    D(wbinn, 1)

// Fills what the card left open, going by the given flags, so running setup again applies the
// defaults afresh to fields not given. The order is part of the result: the type comes before the
// values that depend on polarity, and the plain defaults come before the older names and the
// symmetric copies, which read or replace them.
void ModelDefaults(sHSMHVmodel* m) {
    auto given = [m](int f) { return m->given(f); };
    if (!given(HVF_type)) m->type = 1;
    if (!given(HVF_info)) m->info = 0;
    // The double build always runs with noise 1; the extended one keeps a given value.
    if (!Build::kExtended || !given(HVF_noise)) m->noise = 1;
    if (!given(HVF_version)) {
        m->version = const_cast<char*>(HSMHVversion);
    } else if (!m->version || std::strcmp(m->version, HSMHVversion) != 0) {
        // A given text is freed unless it is the built-in one, and std::free accepts the null that
        // the test above lets through. From here on the pointer is the constant, which FreeVersion
        // recognises and leaves alone.
        if (m->version != HSMHVversion) std::free(m->version);
        m->version = const_cast<char*>(HSMHVversion);
        QuietSpiceLog("          1.20 is only available for VERSION. \n");
    }
#define HV_SEL_DEF(n, v) \
    if (!given(HVF_##n)) m->n = v;
    HV_SELECTOR_DEFAULTS(HV_SEL_DEF)
#undef HV_SEL_DEF
    if (given(HVF_corbnet) && unsigned(m->corbnet) > 1) {
        // The unsigned compare catches negative values as well: -1 becomes a huge number and is
        // reset just as 2 is.
        m->corbnet = 0;
        QuietSpiceLog("warning(HiSIMHV): CORBNET has been set to its default value: %d.\n", 0);
    }

    // Every real not given and not listed defaults to 0: the record is created zero-filled
    // and only a given value is stored in it.
#define HV_REAL_DEF(n, v) \
    if (!given(HVF_##n)) m->n = v;
    HV_REAL_DEFAULTS(HV_REAL_DEF)
#undef HV_REAL_DEF
    if (!given(HVF_xwdc)) m->xwdc = m->xwd;
    if (!given(HVF_xwdld)) m->xwdld = m->xwd;
    if (!given(HVF_mueph1)) m->mueph1 = m->type == 1 ? 25000.0 : 9000.0;
    if (!given(HVF_bb)) m->bb = m->type == 1 ? 2.0 : 1.0;
    // Card settings these two cannot take.
    m->dlyov = 0.0;
    m->rth0r = 0.0;

    // Older names.
    if (given(HVF_lover)) m->lovers = m->lover;
    // An older name that is given wins even over a given newer one: with rd26 = 0.3 and qovsm =
    // 0.5 the model runs with qovsm = 0.3.
    if (given(HVF_rd26)) m->qovsm = m->rd26;
    if (given(HVF_ldrift)) m->ldrift2 = m->ldrift;

    // Symmetric device: source-side parameters not given take their drain-side partners.
    if (m->cosym) {
        // These copies must follow the defaults and the older names: a given ldrift has already
        // gone into ldrift2 and so reaches ldrift2s too. With rd left at 0.005 and no rs on the
        // card, rs becomes 0.005 instead of 0.
        if (!given(HVF_rs)) m->rs = m->rd;
        if (!given(HVF_coovlps)) m->coovlps = m->coovlp;
        if (!given(HVF_novers)) m->novers = m->nover;
        if (!given(HVF_lover)) m->lover = m->loverld;
        if (!given(HVF_lovers)) m->lovers = m->loverld;
        if (!given(HVF_ldrift1s)) m->ldrift1s = m->ldrift1;
        if (!given(HVF_ldrift2s)) m->ldrift2s = m->ldrift2;
        if (!given(HVF_cgso)) {
            m->cgso = m->cgdo;
            // The given state is copied along with the value, so a later test whether cgso was
            // given gets the answer for cgdo.
            m->givenFlags[HVF_cgso] = given(HVF_cgdo);
        }
    }
}

// An instance selector (corbnet, corg) outside 0..1 takes the model's value.
void InheritSwitch(sHSMHVinstance* h, int flag, int& field, int modelValue, const char* name) {
    if (!h->given(flag)) {
        field = modelValue;
    } else if (unsigned(field) > 1) {
        field = modelValue;
        QuietSpiceLog("warning(HiSIMHV): %s has been set to its default value: %d.\n", name,
                      modelValue);
    }
}

// Relies on ModelDefaults having run, since many of the fallbacks are model values that must be
// settled by then. Fields with a constant fallback, such as l and w, do not depend on the model
// card.
void InstanceDefaults(sHSMHVmodel* m, sHSMHVinstance* h) {
    auto def = [h](int flag, Real& field, Real value) {
        if (!h->given(flag)) field = value;
    };
    if (!h->given(HVI_coselfheat)) h->coselfheat = m->coselfheat;
    if (!h->given(HVI_cosubnode)) h->cosubnode = m->cosubnode;
    def(HVI_l, h->l, 2e-6);
    def(HVI_w, h->w, 5e-6);
    def(HVI_ad, h->ad, 0.0);
    def(HVI_as, h->as, 0.0);
    def(HVI_pd, h->pd, 0.0);
    def(HVI_ps, h->ps, 0.0);
    def(HVI_nrd, h->nrd, 1.0);
    def(HVI_nrs, h->nrs, 1.0);
    def(HVI_dtemp, h->dtemp, 0.0);
    def(HVI_icVBS, h->icVBS, 0.0);
    def(HVI_icVDS, h->icVDS, 0.0);
    def(HVI_icVGS, h->icVGS, 0.0);
    InheritSwitch(h, HVI_corbnet, h->corbnet, m->corbnet, "CORBNET");
    def(HVI_rbpb, h->rbpb, m->rbpb);
    def(HVI_rbpd, h->rbpd, m->rbpd);
    def(HVI_rbps, h->rbps, m->rbps);
    def(HVI_rbdb, h->rbdb, m->rbdb);
    def(HVI_rbsb, h->rbsb, m->rbsb);
    InheritSwitch(h, HVI_corg, h->corg, m->corg, "CORG");
    def(HVI_ngcon, h->ngcon, 1.0);
    def(HVI_xgw, h->xgw, 0.0);
    def(HVI_xgl, h->xgl, 0.0);
    def(HVI_nf, h->nf, 1.0);
    def(HVI_sa, h->sa, 0.0);
    def(HVI_sb, h->sb, 0.0);
    def(HVI_sd, h->sd, 0.0);
    def(HVI_m, h->m, 1.0);
    def(HVI_subld1, h->subld1, m->subld1);
    def(HVI_subld2, h->subld2, m->subld2);
    def(HVI_lovers, h->lovers, m->lovers);
    if (h->given(HVI_lover)) h->lovers = h->lover;
    def(HVI_loverld, h->loverld, m->loverld);
    def(HVI_ldrift1, h->ldrift1, m->ldrift1);
    def(HVI_ldrift2, h->ldrift2, m->ldrift2);
    def(HVI_ldrift1s, h->ldrift1s, m->ldrift1s);
    def(HVI_ldrift2s, h->ldrift2s, m->ldrift2s);
    if (m->cosym) {
        if (!h->given(HVI_lovers) && !m->given(HVF_lovers)) h->lovers = h->loverld;
        h->lover = h->lovers;
        // Mirrors the drain length of the instance, not of the model, and just where neither card
        // gave a source length. With cosym on and ldrift1 = 2e-6 on the instance, ldrift1s becomes
        // 2e-6, although the default above had just put the model's value there.
        if (!h->given(HVI_ldrift1s) && !m->given(HVF_ldrift1s)) h->ldrift1s = h->ldrift1;
        if (!h->given(HVI_ldrift2s) && !m->given(HVF_ldrift2s)) h->ldrift2s = h->ldrift2;
    }
}

int MakeNode(sCKTcircuit* ckt, sHSMHVinstance* h, const char* suffix) {
    return CKTmkVolt(ckt, h->GENname, suffix)->number;
}

// Each optional series or body node either gets an equation of its own or shares the number of the
// terminal it would hang from, so later code can use the primed roles without asking which case
// holds. A node already made is kept, so running setup again does not create a second one.
void InternalNodes(sHSMHVmodel* m, sHSMHVinstance* h, sCKTcircuit* ckt) {
    const bool series = m->corsrd == 1 || m->corsrd == 3;
    // What counts is whether this estimate is above 0; the value is not stored. The defaults give
    // (0.005 + 0.07) * (1e-6 * 0 * 1e6 + 1) * (1e-6 * 1 * 1e6 + 0) + 1 * 0 * 1 = 0.075, so a
    // default device gets its own drain node.
    const Real drain = (m->rd + m->rdvd) * (h->ldrift1 * m->rdslp1 * 1e6 + m->rdict1) *
                           (h->ldrift2 * m->rdslp2 * 1e6 + m->rdict2) +
                       h->nrd * m->rsh * h->nf;
    if (series && drain > 0.0) {
        if (h->dNodePrime() <= 0) {
            // rd can be 0 here when rdvd or the sheet term makes the sum positive. The tiny value
            // is written to the model before Bin reads it, so the instances that follow see it as
            // well.
            if (m->rd == 0.0) m->rd = 1e-50;
            h->dNodePrime() = MakeNode(ckt, h, "drain");
        }
    } else {
        h->dNodePrime() = h->dNode();
    }
    h->drainConductance = 0.0;
    // The source estimate has no counterpart to rdvd. By default rs is 0 and the source stays on
    // its terminal; with cosym on, rs takes the 0.005 of rd and a node is made.
    const Real source = m->rs * (h->ldrift1s * m->rdslp1 * 1e6 + m->rdict1) *
                            (h->ldrift2s * m->rdslp2 * 1e6 + m->rdict2) +
                        h->nrs * m->rsh * h->nf;
    if (series && source > 0.0) {
        if (h->sNodePrime == 0) h->sNodePrime = MakeNode(ckt, h, "source");
    } else {
        h->sNodePrime = h->sNode();
    }
    h->sourceConductance = 0.0;
    if (h->corg == 1 && m->rshg > 0.0) {
        if (h->gNodePrime() == 0) h->gNodePrime() = MakeNode(ckt, h, "gate");
    } else {
        h->gNodePrime() = h->gNode();
    }
    // The three body nodes come and go together: without the network they all share the number of
    // the b terminal.
    if (h->corbnet == 1) {
        if (h->dbNode == 0) h->dbNode = MakeNode(ckt, h, "dbody");
        if (h->bNodePrime == 0) h->bNodePrime = MakeNode(ckt, h, "body");
        if (h->sbNode == 0) h->sbNode = MakeNode(ckt, h, "sbody");
    } else {
        h->dbNode = h->bNodePrime = h->sbNode = h->bNode();
    }
    // With cosubnode 0 a node found in the sub position is taken as the temperature node. The move
    // must precede the self-heating test, which would otherwise make an internal temperature node
    // and leave the connected one in the sub role. Afterwards sub is -1, so a second pass skips
    // this step.
    if (h->cosubnode == 0 && h->subNode() > 0 && h->tempNode() <= 0) {
        h->tempNode() = h->subNode();
        h->subNode() = -1;
    }
    if (h->coselfheat <= 0) {
        // Without self-heating the temperature node is dropped even if one was connected;
        // HSMHVnoise and the row flags in Elements test for a number above 0.
        h->tempNode() = -1;
    } else if (h->tempNode() <= 0) {
        h->tempNode() = MakeNode(ckt, h, "temp");
    }
    if (m->conqs) {
        if (h->qiNode == 0) h->qiNode = MakeNode(ckt, h, "qi_nqs");
        if (h->qbNode == 0) h->qbNode = MakeNode(ckt, h, "qb_nqs");
    }
}

// A matrix position given by role, not by node number, so one constant table can serve every
// instance; Elements translates the roles into nodes.
struct sElementPair {
    unsigned char row, col;
};
#define P(r, c) {HVn_##r, HVn_##c}
// These positions are requested whatever the options are. Where roles share a node, several pairs
// name the same element: without a gate resistance g and gP coincide, so (g, g), (g, gP), (gP, g)
// and (gP, gP) all add into one place.
constexpr sElementPair kAlways[] = {
    P(dP, bP), P(sP, bP), P(gP, bP), P(bP, d), P(bP, dP), P(bP, sP), P(bP, gP), P(bP, bP),
    P(d, d), P(gP, gP), P(s, s), P(dP, dP), P(sP, sP), P(d, dP), P(gP, dP), P(gP, sP),
    P(s, sP), P(dP, sP), P(dP, d), P(dP, gP), P(sP, gP), P(sP, s), P(sP, dP), P(g, g),
    P(g, gP), P(gP, g), P(d, db), P(s, sb), P(db, d), P(db, db), P(db, bP), P(bP, db),
    P(bP, b), P(bP, sb), P(sb, s), P(sb, bP), P(sb, sb), P(b, bP), P(b, b), P(d, gP),
    P(d, s), P(d, bP), P(dP, s), P(s, gP), P(s, d), P(s, bP), P(sP, d), P(gP, d), P(gP, s),
};
// In these tables sub occurs as a column but not as a row: its voltage acts on the drain and
// source rows, while no entry is requested for an equation of its own.
constexpr sElementPair kSubstrate[] = {P(d, sub), P(dP, sub), P(s, sub), P(sP, sub)};
// The substrate current into the body follows the drift-region voltage from d to s.
constexpr sElementPair kImpact[] = {P(bP, s)};
// The temp column holds how the other rows respond to temperature, the temp row how the thermal
// equation responds to the voltages; both are needed for the coupled solution.
constexpr sElementPair kThermal[] = {
    P(temp, temp), P(temp, d), P(temp, dP), P(temp, s), P(temp, sP), P(dP, temp),
    P(sP, temp), P(temp, gP), P(temp, bP), P(gP, temp), P(bP, temp), P(db, temp),
    P(sb, temp), P(d, temp), P(s, temp),
};
// qi and qb have rows of their own and also act on the terminal rows. The table is requested under
// the same conqs test that made their nodes in InternalNodes.
constexpr sElementPair kNqs[] = {
    P(dP, qi), P(gP, qi), P(gP, qb), P(sP, qi), P(bP, qb), P(qi, dP), P(qi, gP), P(qi, sP),
    P(qi, bP), P(qi, qi), P(qb, dP), P(qb, gP), P(qb, sP), P(qb, bP), P(qb, qb),
};
// These two couple the charge equations to temperature and need both options on, so they can sit
// in neither of the two tables above.
constexpr sElementPair kNqsThermal[] = {P(qi, temp), P(qb, temp)};
#undef P

// Must follow InternalNodes, since it reads the final node numbers. It records them by role, flags
// the rows, fetches the matrix elements and ends by listing the usable ones in stamps.
void Elements(MatrixFrame* matrix, sHSMHVmodel* m, sHSMHVinstance* h) {
    int node[kHVnodes];
    node[HVn_d] = h->dNode();
    node[HVn_dP] = h->dNodePrime();
    node[HVn_g] = h->gNode();
    node[HVn_gP] = h->gNodePrime();
    node[HVn_s] = h->sNode();
    node[HVn_sP] = h->sNodePrime;
    node[HVn_bP] = h->bNodePrime;
    node[HVn_b] = h->bNode();
    node[HVn_db] = h->dbNode;
    node[HVn_sb] = h->sbNode;
    node[HVn_sub] = h->subNode();
    node[HVn_temp] = h->tempNode();
    node[HVn_qi] = h->qiNode;
    node[HVn_qb] = h->qbNode;
    for (int r = 0; r < kHVnodes; r++) {
        h->roleNode[r] = node[r];
        h->liveRows[r] = node[r] > 0;
        // The rows dP, gP and sP count for DC even when they are tied to ground; the other roles
        // need a node number above 0.
        h->liveDcRows[r] = h->liveRows[r] || r == HVn_dP || r == HVn_gP || r == HVn_sP;
        h->unchargedRows[r] =
            h->liveRows[r] && (r == HVn_g || r == HVn_b || r == HVn_sub ||
                               (!m->conqs && (r == HVn_qi || r == HVn_qb)));
    }
    // Clearing first matters when setup runs again with other options: a pair not requested this
    // time must not keep an old pointer, and the stamp list below takes null as absent.
    for (auto& row : h->element)
        for (Real*& e : row) e = nullptr;
    h->numElements = 0;
    auto get = [&](const auto& pairs) {
        for (const sElementPair& p : pairs) {
            h->element[p.row][p.col] = spGetElement(matrix, node[p.row], node[p.col]);
            // Counts the requested pairs, including those that land on the ground row or column,
            // so it can exceed numStamps.
            h->numElements++;
        }
    };
    get(kAlways);
    if (m->coisub) get(kImpact);
    if (h->subNode() > 0) get(kSubstrate);
    if (h->coselfheat > 0) get(kThermal);
    if (m->conqs) {
        get(kNqs);
        if (h->coselfheat > 0) get(kNqsThermal);
    }
    // The largest case has all options on: 49 + 1 + 4 + 15 + 15 + 2 = 86 pairs. The check keeps
    // numStamps within the stamps array when a table grows.
    static_assert(std::size(kAlways) + std::size(kImpact) + std::size(kSubstrate) +
                      std::size(kThermal) + std::size(kNqs) + std::size(kNqsThermal) <=
                  sHSMHVinstance::kMaxStamps);
    // Used to mark an element whose row and column are of different kinds: (dP, temp) is mixed,
    // while (dP, gP) and (qi, temp) are not.
    auto isVoltage = [](int r) { return r != HVn_temp && r != HVn_qi && r != HVn_qb; };
    // An element of the ground row or column takes what is added and is never read: the load
    // does not form its entry.
    h->numStamps = 0;
    // Walking the grid of roles yields the stamps sorted by row and then column, whatever the
    // order of the tables. Roles that share a node stay separate stamps pointing at the same
    // element.
    for (int r = 0; r < kHVnodes; r++)
        for (int c = 0; c < kHVnodes; c++)
            if (Real* el = h->element[r][c]; el && el != &matrix->TrashCan.Real)
                h->stamps[h->numStamps++] = {el, static_cast<signed char>(r),
                                             static_cast<signed char>(c),
                                             isVoltage(r) != isVoltage(c)};
}

// The binned value of every parameter with size coefficients.
void Bin(const sHSMHVmodel* m, sHSMHVinstance* h) {
    // The size in micrometres, width taken per finger, raised to its exponent. The defaults l =
    // 2e-6, w = 5e-6 and nf = 1 give lbin = 2, wbin = 5 and lw = 10, so a value becomes model +
    // l/2 + w/5 + p/10, or just the model value when the three coefficients are 0. The corrected
    // sizes must stay above 0: a size of 0 would make the divisor 0 for a positive exponent.
    const Real lbin = std::pow((h->l + m->xl) * 1e6, m->lbinn);
    const Real wbin = std::pow((h->w / h->nf + m->xw) * 1e6, m->wbinn);
    const Real lw = lbin * wbin;
#define HV_BIN(n, id) h->bin.n = ((m->n + m->l##n / lbin) + m->w##n / wbin) + m->p##n / lw;
    HV_BINNED(HV_BIN)
#undef HV_BIN
}

// The field is a member pointer, so one constant table can be applied to the bin record of each
// instance.
struct sRange {
    const char* name;
    Real sHSMHVbinned::*field;
    double lo, hi;
};
#define R(name, f, lo, hi) {name, &sHSMHVbinned::f, lo, hi}
// The checks of the binned values before cgbo, and after it.
constexpr sRange kBinnedChecks1[] = {
    R("VMAX", vmax, 1e6, 2e7),      R("BGTMP1", bgtmp1, 5e-5, 1e-4),
    R("BGTMP2", bgtmp2, -1e-6, 1e-6), R("EG0", eg0, 1.0, 1.3),
    R("VFBOVER", vfbover, -1, 1),   R("VFBC", vfbc, -1.2, -0.8),
    R("NSUBC", nsubc, 1e16, 1e19),  R("NSUBP", nsubp, 1e16, 1e19),
    R("SCP1", scp1, 0, 50),         R("SCP2", scp2, 0, 50),
    R("SCP3", scp3, 0, 1e-3),       R("SC1", sc1, 0, 200),
    R("SC2", sc2, 0, 50),           R("SC3", sc3, 0, 1e-3),
    R("PGD1", pgd1, 0, 0.05),       R("PGD3", pgd3, 0, 1),
    R("NDEP", ndep, 0, 1),          R("NINV", ninv, 0, 1),
    R("MUECB0", muecb0, 100, 1e5),  R("MUECB1", muecb1, 15, 1e4),
    R("MUEPH1", mueph1, 2000, 3e4), R("VTMP", vtmp, -2, 1),
    R("MUESR1", muesr1, 1e14, 1e16), R("MUETMP", muetmp, 0.5, 2),
    R("CLM1", clm1, 0.01, 1),       R("CLM2", clm2, 1, 2),
    R("CLM3", clm3, 1, 5),          R("WFC", wfc, -5e-15, 1e-6),
};
constexpr sRange kBinnedChecks2[] = {
    R("PTHROU", pthrou, 0, 0.05),   R("IBPC1", ibpc1, 0, 1e12),
    R("IBPC2", ibpc2, 0, 1e12),     R("CVDSOVER", cvdsover, 0, 1),
    R("NSTI", nsti, 1e16, 1e19),
};
constexpr sRange kBinnedChecks3[] = {
    R("NPEXT", npext, 1e16, 1e18),  R("RD", rd, 0, 0.1),
    R("RD22", rd22, -5, 0),         R("RD23", rd23, 0, 2),
    R("RD24", rd24, 0, 0.1),        R("RDICT1", rdict1, -10, 10),
    R("RDOV13", rdov13, 0, 1),      R("RDSLP1", rdslp1, -10, 10),
    R("RDVB", rdvb, 0, 2),          R("RDVD", rdvd, 0, 2),
};
constexpr sRange kBinnedChecks4[] = {
    R("RS", rs, 0, 0.01),           R("RTH0", rth0, 0, 10),
    R("VOVER", vover, 0, 1),
};
#undef R

void CheckAll(const sHSMHVbinned& b, const sRange* first, const sRange* last) {
    for (const sRange* r = first; r != last; ++r)
        RANGECHECK(double(b.*(r->field)), r->lo, r->hi, r->name);
}
// Takes the length from the array type, so a table can gain rows without a count to update.
template <size_t N>
void CheckAll(const sHSMHVbinned& b, const sRange (&list)[N]) {
    CheckAll(b, list, list + N);
}

// Must run between Bin and ConvertBinned, because the limits are in card units: vmax = 1e7 lies
// within 1e6 to 2e7, whereas the converted 1e5 would be reported. The tables alternate with single
// checks, which fixes the order of the warnings.
void CheckBinned(const sHSMHVmodel* m, const sHSMHVinstance* h) {
    const sHSMHVbinned& b = h->bin;
    CheckAll(b, kBinnedChecks1);
    // The upper limit depends on the oxide: kappa = 3.9 and tox = 3e-8 give about 1.151e-6. At
    // this point tox has not been checked yet; a value of 0 or less stops the run in HSMHVsetup
    // after the instance loop.
    const double cgMax = double(100.0 * m->kappa * 8.8541878e-17 / m->tox);
    RANGECHECK(double(b.cgso), 0.0, cgMax, "CGSO");
    RANGECHECK(double(b.cgdo), 0.0, cgMax, "CGDO");
    CheckAll(b, kBinnedChecks2);
    if (b.cgbo < 0.0) {
        QuietSpiceLog("warning(HiSIMHV): %s = %e\n", "CGBO", double(b.cgbo));
        QuietSpiceLog("warning(HiSIMHV): The model parameter %s must not be less than %s.\n",
                      "CGBO", "0.0");
    }
    CheckAll(b, kBinnedChecks3);
    MINCHECK(double(b.rdvg11), 0.0, "RDVG11");
    CheckAll(b, kBinnedChecks4);
}

// The binned values in the units the evaluation uses.
void ConvertBinned(sHSMHVinstance* h) {
    // Works in place, so it may run once for each call of Bin; a second run would scale the values
    // twice. Setup refills the record from the model each time before it gets here.
    sHSMHVbinned& b = h->bin;
    b.vmax /= 100.0;
    // Densities per cubic centimetre become densities per cubic metre: 1e17 turns into 1e23.
    for (Real* x : {&b.nsubc, &b.nsubp, &b.nsti, &b.nover, &b.novers, &b.npext}) *x /= 1e-6;
    for (Real* x : {&b.nsubpsti1, &b.muesti1, &b.ndep, &b.ninv, &b.glksd1, &b.nfalp, &b.rd22,
                    &b.rd23, &b.rd24, &b.rdvd, &b.rth0})
        *x /= 100.0;
    b.gidl1 /= 10.0;
    for (Real* x : {&b.glksd2, &b.gleak2, &b.fn2, &b.gidl2, &b.glkb2}) *x *= 100.0;
    b.wfc *= 1e4;
    b.nftrp *= 1e4;
    // These two results go to fields of their own: the instance values are not refilled the way
    // the bin record is, so scaling them in place would compound with each setup.
    h->nsubcdfmMks = h->nsubcdfm / 1e-6;
    h->subld2Mks = h->subld2 * 100.0;
    // The copies are taken after the scaling: an nsubc of 1e17 arrives here as 1e23, while mueph1
    // has no conversion and keeps its binned value.
    h->binMueph1 = b.mueph1;
    h->binNsubp = b.nsubp;
    h->binNsubc = b.nsubc;
}

// A model check: range ("R"), minimum ("M").
struct sModelCheck {
    const char* name;
    Real sHSMHVmodel::*field;
    // An 'R' entry uses both limits; an 'M' entry uses lo alone, which the macro sets to 0.
    char kind;
    double lo, hi;
};
#define R(name, f, lo, hi) {name, &sHSMHVmodel::f, 'R', lo, hi}
#define M(name, f) {name, &sHSMHVmodel::f, 'M', 0.0, 0.0}
constexpr sModelCheck kModelChecks[] = {
    R("XLD", xld, 0, 5e-8),          R("XWD", xwd, -1e-8, 1e-7),
    R("XWDC", xwdc, -1e-8, 1e-7),    R("RSH", rsh, 0, 1e-3),
    R("RSHG", rshg, 0, 100),         R("XQY", xqy, 0, 5e-8),
    R("VBI", vbi, 1.0, 1.2),         R("PARL2", parl2, 0, 5e-8),
    R("LP", lp, 0, 3e-7),            R("PGD2", pgd2, 0, 1.5),
    R("PGD4", pgd4, 0, 3),           R("MUEPH0", mueph0, 0.25, 0.35),
    R("MUESR0", muesr0, 1.8, 2.2),   R("LPEXT", lpext, 1e-50, 1e-5),
    R("SCP21", scp21, 0, 5),         R("SCP22", scp22, 0, 0.05),
    R("BS1", bs1, 0, 0.1),           R("BS2", bs2, 0.5, 1),
    R("CLM5", clm5, 0, 5),           R("CLM6", clm6, 0, 5),
    R("VOVERP", voverp, 0, 2),       R("QME1", qme1, 0, 3e-7),
    R("QME2", qme2, 0, 3),           R("QME3", qme3, 0, 8e-10),
    R("GLPART1", glpart1, 0, 1),     R("TNOM", tnom, 22, 32),
    R("DDLTMAX", ddltmax, 1, 10),    R("DDLTICT", ddltict, -3, 20),
    R("DDLTSLP", ddltslp, 0, 20),    R("MPHDFM", mphdfm, -3, 3),
    R("CVB", cvb, -0.1, 0.2),        R("CVBK", cvbk, -0.1, 0.2),
    R("RD20", rd20, 0, 30),          R("RD21", rd21, 0, 1),
    R("RD22D", rd22d, 0, 2),         M("RD25", rd25),
    R("RDTEMP1", rdtemp1, -1e-3, 1e-2), R("RDTEMP2", rdtemp2, -1e-5, 1e-5),
    R("RDVDTEMP1", rdvdtemp1, -1e-3, 1e-2), R("RDVDTEMP2", rdvdtemp2, -1e-5, 1e-5),
    M("RDVG12", rdvg12),             R("RTHTEMP1", rthtemp1, -1, 1),
    R("RTHTEMP2", rthtemp2, -1, 1),  R("RTH0W", rth0w, -100, 100),
    R("RTH0WP", rth0wp, -10, 10),    R("RTH0NF", rth0nf, -5, 5),
    R("PRATTEMP1", prattemp1, -1, 1), R("PRATTEMP2", prattemp2, -1, 1),
    M("XLDLD", xldld),               M("LOVERLD", loverld),
    M("LOVERS", lovers),             M("LOVER", lover),
    R("QOVSM", qovsm, 0.01, 1),      M("LDRIFT1", ldrift1),
    M("LDRIFT1S", ldrift1s),         M("LDRIFT2", ldrift2),
    M("LDRIFT2S", ldrift2s),         M("LDRIFT", ldrift),
    R("RDS", rds, -100, 100),        R("RDSP", rdsp, -10, 10),
    R("RDVDL", rdvdl, -100, 100),    R("RDVDLP", rdvdlp, -10, 10),
    R("RDVDS", rdvds, -100, 100),    R("RDVDSP", rdvdsp, -10, 10),
    R("RD23L", rd23l, -100, 100),    R("RD23LP", rd23lp, -10, 10),
    R("RD23S", rd23s, -100, 100),    R("RD23SP", rd23sp, -10, 10),
    R("RDOV11", rdov11, 0, 10),      R("RDOV12", rdov12, 0, 2),
    R("RDSLP2", rdslp2, -10, 10),    R("RDICT2", rdict2, -10, 10),
};
#undef R
#undef M

void CheckModel(const sHSMHVmodel* m) {
    // The negated compare is true for NaN too, so NaN is excluded and draws no message here. The
    // test in HSMHVsetup has no such exclusion and stops the run for it.
    if (!(m->tox > 0.0) && !std::isnan(double(m->tox))) {
        QuietSpiceLog("warning(HiSIMHV): TOX = %e\n ", double(m->tox));
        QuietSpiceLog("warning(HiSIMHV): The model parameter TOX must be positive.\n");
    }
    for (const sModelCheck& c : kModelChecks) {
        if (c.kind == 'R') RANGECHECK(double(m->*(c.field)), c.lo, c.hi, c.name);
        else MINCHECK(double(m->*(c.field)), c.lo, c.name);
    }
}

// The model parameters in the units the evaluation uses.
void ConvertModel(sHSMHVmodel* m) {
    // The results go to mks and tnomK and leave the card fields as they were, so running setup
    // again starts from the same numbers and the limits in kModelChecks keep applying to card
    // units.
    sHSMHVmks& k = m->mks;
    k.vmax = m->vmax / 100.0;
    // A coefficient that goes with a length raised to a power needs the unit factor raised to the
    // same power: an exponent of 1 divides by 100, 2 divides by 10000, and 0 leaves the value
    // unchanged.
    k.ll = m->ll / std::pow(Real(100), m->lln);
    k.wl = m->wl / std::pow(Real(100), m->wln);
    k.svgsl = m->svgsl / std::pow(Real(100), m->svgslp);
    k.svgsw = m->svgsw / std::pow(Real(100), m->svgswp);
    k.svbsl = m->svbsl / std::pow(Real(100), m->svbslp);
    k.slgl = m->slgl / std::pow(Real(100), m->slglp);
    k.sub1l = m->sub1l / std::pow(Real(100), m->sub1lp);
    k.slg = m->slg / 100.0;
    k.sub2l = m->sub2l / 100.0;
    k.subld2 = m->subld2 * 100.0;
    k.rdtemp1 = m->rdtemp1 / 100.0;
    k.rdtemp2 = m->rdtemp2 / 100.0;
    k.rdvdtemp1 = m->rdvdtemp1 / 100.0;
    k.rdvdtemp2 = m->rdvdtemp2 / 100.0;
    k.nsubsub = m->nsubsub / 1e-6;
    k.nsubpsti1 = m->nsubpsti1 / 100.0;
    k.muesti1 = m->muesti1 / 100.0;
    k.wfc = m->wfc * 1e4;
    k.glksd1 = m->glksd1 / 100.0;
    k.glksd2 = m->glksd2 * 100.0;
    k.glksd3 = m->glksd3 * 100.0;
    k.gleak2 = m->gleak2 * 100.0;
    k.gleak4 = m->gleak4 * 100.0;
    k.gleak5 = m->gleak5 * 100.0;
    k.gleak7 = m->gleak7 / 1e4;
    k.glkb2 = m->glkb2 * 100.0;
    k.fn2 = m->fn2 * 100.0;
    k.gidl1 = m->gidl1 / 10.0;
    k.gidl2 = m->gidl2 * 100.0;
    k.nfalp = m->nfalp / 100.0;
    k.nftrp = m->nftrp * 1e4;
    k.cit = m->cit * 1e4;
    k.ovslp = m->ovslp / 100.0;
    k.dly3 = m->dly3 / 1e4;
    k.cth0 = m->cth0 * 100.0;
    // Degrees Celsius to kelvin: the default 27 becomes 300.15.
    m->tnomK = m->tnom + 273.15;
}

}  // namespace

void HSMHVsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    for (auto* m = static_cast<sHSMHVmodel*>(models); m;
         m = static_cast<sHSMHVmodel*>(m->GENnextModel)) {
        ModelDefaults(m);
        for (auto* h = static_cast<sHSMHVinstance*>(m->GENinstances); h;
             h = static_cast<sHSMHVinstance*>(h->GENnextInstance)) {
            // The block of state slots of this instance starts at the running count, which then
            // moves on by a size that depends on conqs; ModelDefaults must have settled that
            // switch first. HSMHVtrunc and HSMHVnoise find their slots as offsets from this start.
            h->GENstate = *numStates;
            *numStates += m->conqs ? kHVnumStatesNqs : kHVnumStates;
            InstanceDefaults(m, h);
            // A multiplier of 0 (or less) leaves the internal nodes unconnected, and so does a
            // finger count below one: the run stops naming the device instead.
            if (!(h->m > 0.0))
                SpiceError("HiSIM_HV: MOSFET(%s) MODEL(%s): the multiplier m=%g must be positive",
                           h->GENname, m->GENmodName, double(h->m));
            if (!(h->nf >= 1.0))
                SpiceError("HiSIM_HV: MOSFET(%s) MODEL(%s): the number of fingers nf=%g must be "
                           "at least 1",
                           h->GENname, m->GENmodName, double(h->nf));
            InternalNodes(m, h, ckt);
            Elements(matrix, m, h);
            // Length and width are checked against the window of the model, 0 to 1 by default, so
            // the default l of 2e-6 passes. Outside the window the device is still set up after
            // the warning.
            RANGECHECK(double(h->l), double(m->lmin), double(m->lmax), "L");
            RANGECHECK(double(h->w), double(m->wmin), double(m->wmax), "W");
            Bin(m, h);
            CheckBinned(m, h);
            ConvertBinned(h);
        }
        // Runs once per model, after its instances, so its warnings follow theirs and are not
        // repeated for each device.
        CheckModel(m);
        // Without an oxide the gate capacitance is infinite: after the model's own warning the
        // run stops naming the parameter.
        if (!(m->tox > 0.0))
            SpiceError("HiSIM_HV: MODEL(%s): the oxide thickness TOX=%g must be positive",
                       m->GENmodName, double(m->tox));
        ConvertModel(m);
    }
}

}  // namespace SPICE_NS

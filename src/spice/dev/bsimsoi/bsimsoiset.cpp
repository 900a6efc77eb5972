// Setup of the BSIM-SOI family: model defaults and selector checks; per instance the
// defaults, the effective SOI mode, the body configuration, self-heating and gate
// resistance, internal nodes, state slots and matrix elements.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/bsimsoi/bsimsoieval.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>
#include <unordered_map>

namespace SPICE_NS {

namespace {

// An out-of-range selector (the test is unsigned, so a negative one counts) takes its
// default with the note.
void Selector(sB3SOImodel* m, int id, int& field, int def, unsigned max, const char* note) {
    // The given test comes first, so a selector missing from the card takes the default silently
    // and only a given value is range-checked. A given fnoimod of 2 exceeds its maximum of 1 and
    // becomes 1 with the note.
    if (!m->given(id)) {
        field = def;
    } else if (unsigned(field) > max) {
        field = def;
        QuietSpiceLog("%s", note);
    }
}

// Fills the fields the card left out. The order counts: a default built from another parameter has
// to follow that parameter, as toxm, toxqm and cox follow tox, dsub follows drout, xj follows tsi,
// and dlc and dlcig follow lint. Parameters such as k1, k2, vbx, gamma1, gamma2, vsdfb, vsdth and
// csdmin get no default here, because B3SOItemp derives them when they are not given.
void ModelDefaults(sB3SOImodel* m, sCKTcircuit* ckt) {
    // Writes the field but leaves the given mark clear. B3SOItemp depends on this: vth0 has a
    // default below, yet that pass still sees it as not given and computes it from the surface
    // potential.
    auto def = [m](int id, auto& field, auto value) {
        if (!m->given(id)) field = value;
    };
    if (!m->given(SOIM_type)) m->type = 1;
    def(SOIM_mobmod, m->mobmod, 1);
    def(SOIM_binunit, m->binunit, 1);
    def(SOIM_paramchk, m->paramchk, 0);
    def(SOIM_capmod, m->capmod, 2);
    def(SOIM_shmod, m->shmod, 0);
    def(SOIM_version, m->version, 2.0);
    def(SOIM_tox, m->tox, 1.0e-8);
    // Computed on every setup and not read from the card. The default tox of 1e-8 gives
    // 3.453133e-3. The overlap capacitances at the end of this function need it.
    m->cox = 3.453133e-11 / m->tox;
    def(SOIM_toxm, m->toxm, m->tox);
    // Selectors accept 0 up to the given maximum. For soimod the value 3 is valid and asks SoiMode
    // to choose among 0, 1 and 2 for each instance.
    Selector(m, SOIM_soimod, m->soimod, 0, 3,
             "Warning: soiMod has been set to its default value: 0.\n");
    Selector(m, SOIM_rgatemod, m->rgatemod, 0, 3,
             "Warning: rgateMod has been set to its default value: 0.\n");
    Selector(m, SOIM_fnoimod, m->fnoimod, 1, 1,
             "Warning: fnoiMod has been set to default value:1.\n");
    Selector(m, SOIM_tnoimod, m->tnoimod, 0, 1,
             "Warning: tnoiMod has been set to default value:0.\n");
    def(SOIM_igmod, m->igmod, 0);
    def(SOIM_igcmod, m->igcmod, 0);
    // Must follow the default of type, since the defaults that differ by polarity are picked with
    // it. Any type other than 1 takes the second value of byType.
    const bool n = m->type == 1;
    auto byType = [n](Real a, Real b) { return n ? a : b; };
    def(SOIM_dtoxcv, m->dtoxcv, 0);
    def(SOIM_cdsc, m->cdsc, 2.4e-4);
    def(SOIM_cdscb, m->cdscb, 0);
    def(SOIM_cdscd, m->cdscd, 0);
    def(SOIM_cit, m->cit, 0);
    def(SOIM_nfactor, m->nfactor, 1);
    def(SOIM_vsat, m->vsat, 8e4);
    def(SOIM_at, m->at, 3.3e4);
    def(SOIM_a0, m->a0, 1);
    def(SOIM_ags, m->ags, 0);
    def(SOIM_a1, m->a1, 0);
    def(SOIM_a2, m->a2, 1);
    def(SOIM_keta, m->keta, -0.6);
    def(SOIM_nsub, m->nsub, 6e16);
    def(SOIM_nch, m->nch, 1.7e17);
    def(SOIM_ngate, m->ngate, 0);
    def(SOIM_vbm, m->vbm, -3);
    def(SOIM_xt, m->xt, 1.55e-7);
    def(SOIM_kt1, m->kt1, -0.11);
    def(SOIM_kt1l, m->kt1l, 0);
    def(SOIM_kt2, m->kt2, 0.022);
    def(SOIM_k3, m->k3, 0);
    def(SOIM_k3b, m->k3b, 0);
    def(SOIM_w0, m->w0, 2.5e-6);
    def(SOIM_nlx, m->nlx, 1.74e-7);
    def(SOIM_dvt0, m->dvt0, 2.2);
    def(SOIM_dvt1, m->dvt1, 0.53);
    def(SOIM_dvt2, m->dvt2, -0.032);
    def(SOIM_dvt0w, m->dvt0w, 0);
    def(SOIM_dvt1w, m->dvt1w, 5.3e6);
    def(SOIM_dvt2w, m->dvt2w, -0.032);
    def(SOIM_drout, m->drout, 0.56);
    // Follows the final drout, given or not: a card with drout=0.4 and no dsub gets a dsub of 0.4.
    def(SOIM_dsub, m->dsub, m->drout);
    def(SOIM_vth0, m->vth0, byType(0.7, -0.7));
    def(SOIM_ua, m->ua, 2.25e-9);
    def(SOIM_ua1, m->ua1, 4.31e-9);
    def(SOIM_ub, m->ub, 5.87e-19);
    def(SOIM_ub1, m->ub1, -7.61e-18);
    // The default of uc, and of uc1 below, differs by nine orders of magnitude between mobmod 3
    // and the other values, so mobmod must already be settled here.
    def(SOIM_uc, m->uc, m->mobmod == 3 ? -0.0465 : -4.65e-11);
    def(SOIM_uc1, m->uc1, m->mobmod == 3 ? -0.056 : -5.6e-11);
    def(SOIM_u0, m->u0, byType(0.067, 0.025));
    def(SOIM_ute, m->ute, -1.5);
    def(SOIM_voff, m->voff, -0.08);
    // A model without its own tnom takes the nominal temperature of the circuit. The temperature
    // pass divides by this value to form its ratios.
    def(SOIM_tnom, m->tnom, ckt->CKTnomTemp);
    def(SOIM_xpart, m->xpart, 0);
    def(SOIM_delta, m->delta, 0.01);
    def(SOIM_rsh, m->rsh, 0);
    def(SOIM_rdsw, m->rdsw, 100);
    def(SOIM_prwg, m->prwg, 0);
    def(SOIM_prwb, m->prwb, 0);
    def(SOIM_prt, m->prt, 0);
    def(SOIM_eta0, m->eta0, 0.08);
    def(SOIM_etab, m->etab, -0.07);
    def(SOIM_pclm, m->pclm, 1.3);
    def(SOIM_pdiblc1, m->pdiblc1, 0.39);
    def(SOIM_pdiblc2, m->pdiblc2, 0.0086);
    def(SOIM_pdiblcb, m->pdiblcb, 0);
    def(SOIM_pvag, m->pvag, 0);
    def(SOIM_tbox, m->tbox, 3e-7);
    def(SOIM_tsi, m->tsi, 1e-7);
    // Without a given xj the junction reaches through the whole film, so a card that changes only
    // tsi also moves xj and, through it, the default overlap capacitances.
    def(SOIM_xj, m->xj, m->tsi);
    def(SOIM_rth0, m->rth0, 0);
    def(SOIM_cth0, m->cth0, 1e-5);
    def(SOIM_ngidl, m->ngidl, 1.2);
    def(SOIM_agidl, m->agidl, 0);
    def(SOIM_bgidl, m->bgidl, 0);
    def(SOIM_ndiode, m->ndiode, 1);
    def(SOIM_xbjt, m->xbjt, 1);
    def(SOIM_xdif, m->xdif, m->xbjt);
    def(SOIM_xrec, m->xrec, 1);
    def(SOIM_xtun, m->xtun, 0);
    def(SOIM_pbswg, m->pbswg, 0.7);
    def(SOIM_mjswg, m->mjswg, 0.5);
    def(SOIM_cjswg, m->cjswg, 1e-10);
    def(SOIM_lint, m->lint, 0);
    def(SOIM_ll, m->ll, 0);
    def(SOIM_llc, m->llc, 0);
    def(SOIM_lln, m->lln, 1);
    def(SOIM_lw, m->lw, 0);
    def(SOIM_lwc, m->lwc, 0);
    def(SOIM_lwn, m->lwn, 1);
    def(SOIM_lwl, m->lwl, 0);
    def(SOIM_lwlc, m->lwlc, 0);
    def(SOIM_wr, m->wr, 1);
    def(SOIM_wint, m->wint, 0);
    def(SOIM_dwg, m->dwg, 0);
    def(SOIM_dwb, m->dwb, 0);
    def(SOIM_wl, m->wl, 0);
    def(SOIM_wlc, m->wlc, 0);
    def(SOIM_wln, m->wln, 1);
    def(SOIM_ww, m->ww, 0);
    def(SOIM_wwc, m->wwc, 0);
    def(SOIM_wwn, m->wwn, 1);
    def(SOIM_wwl, m->wwl, 0);
    def(SOIM_wwlc, m->wwlc, 0);
    def(SOIM_b0, m->b0, 0);
    def(SOIM_b1, m->b1, 0);
    def(SOIM_cgsl, m->cgsl, 0);
    def(SOIM_cgdl, m->cgdl, 0);
    def(SOIM_ckappa, m->ckappa, 0.6);
    // Depends on the final tox. With 1e-8 the logarithm is ln(41), about 3.714, and cf comes to
    // about 8.16e-11.
    def(SOIM_cf, m->cf, 2.1983327441279408e-11 * std::log(1.0 + 4.0e-7 / m->tox));
    def(SOIM_clc, m->clc, 1e-8);
    def(SOIM_cle, m->cle, 0);
    def(SOIM_dwc, m->dwc, m->wint);
    // A dlc inherited from lint is not marked as given, so it does not switch the overlap
    // capacitances below to their dlc formula.
    def(SOIM_dlc, m->dlc, m->lint);
    def(SOIM_alpha0, m->alpha0, 0);
    def(SOIM_noia, m->noia, byType(6.25e41, 6.188e40));
    def(SOIM_noib, m->noib, byType(3.125e26, 1.5e25));
    def(SOIM_noic, m->noic, 8.75e9);
    def(SOIM_tnoia, m->tnoia, 1.5);
    def(SOIM_tnoib, m->tnoib, 3.5);
    def(SOIM_rnoia, m->rnoia, 0.577);
    def(SOIM_rnoib, m->rnoib, 0.37);
    def(SOIM_ntnoi, m->ntnoi, 1);
    def(SOIM_em, m->em, 4.1e7);
    def(SOIM_ef, m->ef, 1);
    def(SOIM_af, m->af, 1);
    def(SOIM_kf, m->kf, 0);
    def(SOIM_noif, m->noif, 1);
    def(SOIM_k1w1, m->k1w1, 0);
    def(SOIM_k1w2, m->k1w2, 0);
    def(SOIM_ketas, m->ketas, 0);
    def(SOIM_dwbc, m->dwbc, 0);
    def(SOIM_beta0, m->beta0, 0);
    def(SOIM_beta1, m->beta1, 0);
    def(SOIM_beta2, m->beta2, 0.1);
    def(SOIM_vdsatii0, m->vdsatii0, 0.9);
    def(SOIM_tii, m->tii, 0);
    def(SOIM_lii, m->lii, 0);
    def(SOIM_sii0, m->sii0, 0.5);
    def(SOIM_sii1, m->sii1, 0.1);
    def(SOIM_sii2, m->sii2, 0);
    def(SOIM_siid, m->siid, 0);
    def(SOIM_fbjtii, m->fbjtii, 0);
    def(SOIM_esatii, m->esatii, 1e7);
    def(SOIM_ntun, m->ntun, 10);
    def(SOIM_nrecf0, m->nrecf0, 2);
    def(SOIM_nrecr0, m->nrecr0, 10);
    def(SOIM_isbjt, m->isbjt, 1e-6);
    def(SOIM_isdif, m->isdif, 0);
    def(SOIM_isrec, m->isrec, 1e-5);
    def(SOIM_istun, m->istun, 0);
    def(SOIM_ln, m->ln, 2e-6);
    def(SOIM_vrec0, m->vrec0, 0);
    def(SOIM_vtun0, m->vtun0, 0);
    def(SOIM_nbjt, m->nbjt, 1);
    def(SOIM_lbjt0, m->lbjt0, 2e-7);
    def(SOIM_ldif0, m->ldif0, 1);
    def(SOIM_vabjt, m->vabjt, 10);
    def(SOIM_aely, m->aely, 0);
    def(SOIM_ahli, m->ahli, 0);
    def(SOIM_rbody, m->rbody, 0);
    def(SOIM_rbsh, m->rbsh, 0);
    def(SOIM_cgeo, m->cgeo, 0);
    def(SOIM_tt, m->tt, 1e-12);
    def(SOIM_ndif, m->ndif, -1);
    def(SOIM_asd, m->asd, 0.3);
    def(SOIM_csdesw, m->csdesw, 0);
    def(SOIM_ntrecf, m->ntrecf, 0);
    def(SOIM_ntrecr, m->ntrecr, 0);
    def(SOIM_dlcb, m->dlcb, 0);
    def(SOIM_fbody, m->fbody, 1);
    def(SOIM_tcjswg, m->tcjswg, 0);
    def(SOIM_tpbswg, m->tpbswg, 0);
    def(SOIM_acde, m->acde, 1);
    def(SOIM_moin, m->moin, 15);
    def(SOIM_noff, m->noff, 1);
    def(SOIM_delvt, m->delvt, 0);
    def(SOIM_kb1, m->kb1, 1);
    def(SOIM_dlbg, m->dlbg, 0);
    def(SOIM_toxqm, m->toxqm, m->tox);
    def(SOIM_wth0, m->wth0, 0);
    def(SOIM_rhalo, m->rhalo, 1e15);
    def(SOIM_ntox, m->ntox, 1);
    def(SOIM_toxref, m->toxref, 2.5e-9);
    def(SOIM_ebg, m->ebg, 1.2);
    def(SOIM_vevb, m->vevb, 0.075);
    def(SOIM_alphagb1, m->alphagb1, 0.35);
    def(SOIM_betagb1, m->betagb1, 0.03);
    def(SOIM_vgb1, m->vgb1, 300);
    def(SOIM_vecb, m->vecb, 0.026);
    def(SOIM_alphagb2, m->alphagb2, 0.43);
    def(SOIM_betagb2, m->betagb2, 0.05);
    def(SOIM_vgb2, m->vgb2, 17);
    def(SOIM_voxh, m->voxh, 5);
    def(SOIM_deltavox, m->deltavox, 0.005);
    def(SOIM_aigc, m->aigc, byType(0.43, 0.31));
    def(SOIM_aigsd, m->aigsd, byType(0.43, 0.31));
    def(SOIM_bigc, m->bigc, byType(0.054, 0.024));
    def(SOIM_bigsd, m->bigsd, byType(0.054, 0.024));
    def(SOIM_cigc, m->cigc, byType(0.075, 0.03));
    def(SOIM_cigsd, m->cigsd, byType(0.075, 0.03));
    def(SOIM_nigc, m->nigc, 1);
    def(SOIM_pigcd, m->pigcd, 1);
    def(SOIM_poxedge, m->poxedge, 1);
    def(SOIM_dlcig, m->dlcig, m->lint);
    def(SOIM_vbs0pd, m->vbs0pd, 0);
    def(SOIM_vbs0fd, m->vbs0fd, 0.5);
    def(SOIM_vbsa, m->vbsa, 0);
    def(SOIM_nofffd, m->nofffd, 1);
    def(SOIM_vofffd, m->vofffd, 0);
    def(SOIM_k1b, m->k1b, 1);
    def(SOIM_k2b, m->k2b, 0);
    def(SOIM_dk2b, m->dk2b, 0);
    def(SOIM_dvbd0, m->dvbd0, 0);
    def(SOIM_dvbd1, m->dvbd1, 0);
    def(SOIM_moinfd, m->moinfd, 1000);
    def(SOIM_xrcrg1, m->xrcrg1, 12);
    def(SOIM_xrcrg2, m->xrcrg2, 1);
    def(SOIM_rshg, m->rshg, 0.1);
    def(SOIM_ngcon, m->ngcon, 1);
    def(SOIM_xgw, m->xgw, 0);
    def(SOIM_xgl, m->xgl, 0);
    // The overlap capacitances: from dlc only when the card gave it.
    const bool dlc = m->given(SOIM_dlc) && m->dlc > 0.0;
    // With a given dlc of 5e-8 and the default tox this is about 1.727e-10 less cgsl. Without one,
    // the default xj of 1e-7 gives 0.6 * 1e-7 * 3.453133e-3, about 2.07e-10. It needs the final
    // cox, xj, dlc and cgsl, and so stands near the end.
    def(SOIM_cgso, m->cgso, dlc ? m->dlc * m->cox - m->cgsl : 0.6 * m->xj * m->cox);
    def(SOIM_cgdo, m->cgdo, dlc ? m->dlc * m->cox - m->cgdl : 0.6 * m->xj * m->cox);
    // These four limits are set without a given test, so earlier values in them are overwritten.
    m->Lmin = 0.0;
    m->Lmax = 1.0;
    m->Wmin = 0.0;
    m->Wmax = 1.0;
}

// Fills what the instance line left out. ModelDefaults must have run on the model first, because
// rth0 and cth0 are inherited from it.
void InstanceDefaults(sB3SOIinstance* h, const sB3SOImodel* m) {
    auto def = [h](int bit, auto& field, auto value) {
        if (!h->given(bit)) field = value;
    };
    def(SOII_l, h->l, 5.0e-6);
    def(SOII_w, h->w, 5.0e-6);
    def(SOII_ad, h->drainArea, 0.0);
    def(SOII_as, h->sourceArea, 0.0);
    def(SOII_pd, h->drainPerimeter, 0.0);
    def(SOII_ps, h->sourcePerimeter, 0.0);
    // One square by default, so a positive rsh alone is enough to create the series resistance and
    // its internal node. An instance that wants none has to give nrd=0, and likewise nrs=0 for the
    // source.
    def(SOII_nrd, h->drainSquares, 1.0);
    def(SOII_nrs, h->sourceSquares, 1.0);
    def(SOII_icVBS, h->icVBS, 0.0);
    def(SOII_icVDS, h->icVDS, 0.0);
    def(SOII_icVGS, h->icVGS, 0.0);
    def(SOII_icVES, h->icVES, 0.0);
    def(SOII_icVPS, h->icVPS, 0.0);
    def(SOII_bjtoff, h->bjtoff, 0);
    def(SOII_debug, h->debugMod, 0);
    // The values settled here are also part of the key by which B3SOItemp finds a size-dependent
    // set, so instances with different rth0 or cth0 never share one.
    def(SOII_rth0, h->rth0, m->rth0);
    def(SOII_cth0, h->cth0, m->cth0);
    def(SOII_nrb, h->bodySquares, 1.0);
    def(SOII_frbody, h->frbody, 1.0);
    def(SOII_nbc, h->nbc, 0.0);
    def(SOII_nseg, h->nseg, 1.0);
    def(SOII_pdbcp, h->pdbcp, 0.0);
    def(SOII_psbcp, h->psbcp, 0.0);
    def(SOII_agbcp, h->agbcp, 0.0);
    def(SOII_aebcp, h->aebcp, 0.0);
    def(SOII_off, h->off, 0);
}

// The instance's SOI mode; the automatic mode 3 resolved by the zero-bias body potential.
void SoiMode(sB3SOIinstance* h, sB3SOImodel* m) {
    // An instance value counts only within 0 to 3. A missing one takes the model's value silently,
    // an out-of-range one takes it with a warning.
    if (!h->given(SOII_soimod)) {
        h->soiMod = m->soimod;
    } else if (unsigned(h->soiMod) > 3u) {
        h->soiMod = m->soimod;
        QuietSpiceLog("Warning: soiMod has been set to its global value %d.\n", m->soimod);
    }
    // Cleared for every mode before the early return. BodyConfiguration, which runs next, only
    // ever sets this flag to 1 and relies on the reset here.
    h->floatBody = 0;
    if (h->soiMod != 3) return;
    // Needs m->csi, which B3SOIsetup computes just before the call. With the default tsi of 1e-7,
    // nlx, nch and a length of 5e-6 the first term is about -1.36, so vbs0t is about -0.56, below
    // vbs0pd of 0, and the mode is 0. The term grows with the square of tsi: at 4e-8 it is about
    // -0.22, vbs0t is about 0.58, above vbs0fd of 0.5, and the mode is 2.
    const Real vbs0t = m->tsi * (m->nlx / h->l + 1.0) * m->nch * (-1.60219e-19) * 1e6 * 0.5 /
                           m->csi + 0.8 + m->vbsa;
    if (vbs0t > m->vbs0fd) h->soiMod = 2;
    else h->soiMod = vbs0t < m->vbs0pd ? 0 : 1;  // not a number gives 1
}

// How many terminals of the circuit's instances, of every family, connect to each body
// contact node on the cards of this model list (ground and absent nodes are not counted).
std::unordered_map<int, int> BodyContactUses(sCKTcircuit* ckt, sGENmodel* models) {
    // Two passes: the first enters the body contact nodes of this family with a count of zero, the
    // second walks the circuit and counts the terminals on them. The second pass meets the
    // instance that owns the contact too, so a contact that nothing else uses ends at 1, which is
    // the value BodyConfiguration tests for.
    std::unordered_map<int, int> uses;
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel)
        for (sGENinstance* gi = gm->GENinstances; gi; gi = gi->GENnextInstance) {
            // Ground is 0 and an absent node is -1, so neither enters the map. Emplace leaves an
            // existing entry alone, and a contact shared by several instances is held once.
            const int p = static_cast<sB3SOIinstance*>(gi)->pNode();
            if (p > 0) uses.emplace(p, 0);
        }
    // Without any body contact there is nothing to count, and the walk over all the circuit's
    // devices is spared.
    if (uses.empty()) return uses;
    for (int t = 0; t < DEVmaxnum; t++) {
        if (!ckt->CKThead[t]) continue;
        const int terminals = DEVcountedTerminals(t);
        for (sGENmodel* gm = ckt->CKThead[t]; gm; gm = gm->GENnextModel)
            for (sGENinstance* gi = gm->GENinstances; gi; gi = gi->GENnextInstance)
                for (int j = 0; j < terminals; j++) {
                    // Counts terminals and not devices: an instance with two terminals on the same
                    // contact node adds 2.
                    const auto at = uses.find(gi->GENnode[j]);
                    if (at != uses.end()) at->second++;
                }
    }
    return uses;
}

// The body node, the body contact and the body-tie mode; with tnodeout the card's last node
// is the temperature node. A body contact that nothing else connects to carries no current
// through the body resistance, so the body is tied to it as without one: behind a body
// resistance the open contact and the body would form a pair whose common mode (the body's
// junction conductances, down to 1e-18 S) is lost to the rounding of the resistance's
// conductance in their matrix entries, and no strategy converges there.
void BodyConfiguration(sB3SOIinstance* h, sB3SOImodel* m, sCKTcircuit* ckt,
                       const std::unordered_map<int, int>& contactUses) {
    // The bodyMod chosen below is 0 when there is no body contact, 1 when the contact reaches the
    // body through a resistance, and 2 when contact and body are one node. A node that is not on
    // the card holds -1. SoiMode must have run, since mode 2 overrides whatever the card connects.
    h->internalBody = 0;
    auto newBody = [&] {
        h->bNode() = CKTmkVolt(ckt, h->GENname, "Body")->number;
        h->internalBody = 1;
    };
    // Both resistances must be exactly zero; either one alone is enough to keep contact and body
    // apart.
    const bool noRbody = m->rbody == 0.0 && m->rbsh == 0.0;
    // A contact at ground or absent from the card is not in the map, so it is never treated as
    // open.
    const auto uses = contactUses.find(h->pNode());
    const bool openContact = uses != contactUses.end() && uses->second == 1;
    auto bodyOnCard = [&] {
        h->bodyMod = 1;
        if (noRbody) {
            QuietSpiceLog("Warning: model parameter rbody=0!\n");
            // Contact and body are two separate nodes of the card here, so some resistance must
            // lie between them. The value goes into the model, so the instances handled after this
            // one see it as well.
            m->rbody = 1.0;
        }
    };
    auto tieOrResistor = [&] {
        // For a card with a contact but no body node. Tying them makes one unknown of the two;
        // otherwise the body gets a node of its own behind the resistance.
        if (noRbody || openContact) {
            h->bNode() = h->pNode();
            h->bodyMod = 2;
        } else {
            newBody();
            h->bodyMod = 1;
        }
    };
    // In mode 2 the body is not solved for: both nodes go to ground, and Elements leaves out the
    // block of body rows and columns.
    if (h->soiMod == 2) {
        h->pNode() = 0;
        h->bNode() = 0;
        h->bodyMod = 0;
    } else if (h->pNode() == -1) {
        // No contact on the card: the body floats on an internal node, and the contact changes
        // from -1 to ground so that it is a valid matrix index.
        newBody();
        h->pNode() = 0;
        h->floatBody = 1;
        h->bodyMod = 0;
    } else if (!h->given(SOII_tnodeout)) {
        // Without tnodeout the nodes keep their card meaning: a contact alone goes through
        // tieOrResistor, a contact and a body node give an external body.
        if (h->bNode() == -1) tieOrResistor();
        else bodyOnCard();
    } else if (h->bNode() == -1) {
        // The card has one node past the fixed ones and tnodeout makes it the temperature, so what
        // was read as the body contact is moved. The copy has to come before pNode is cleared, and
        // the body is then left floating.
        h->tempNode() = h->pNode();
        newBody();
        h->pNode() = 0;
        h->floatBody = 1;
        h->bodyMod = 0;
    } else if (h->tempNode() == -1) {
        // Two extra nodes: the first is the contact and the second the temperature. The second was
        // read into bNode, so it must be saved before tieOrResistor writes the body's own node
        // there.
        h->tempNode() = h->bNode();
        tieOrResistor();
    } else {
        bodyOnCard();
    }
}

void GateResistance(sB3SOIinstance* h, const sB3SOImodel* m, sCKTcircuit* ckt) {
    // As in SoiMode, the model's value stands in for a missing selector silently and for an
    // out-of-range one with a warning. ModelDefaults has already brought the model's own value
    // into 0 to 3.
    if (!h->given(SOII_rgatemod)) {
        h->rgateMod = m->rgatemod;
    } else if (unsigned(h->rgateMod) > 3u) {
        h->rgateMod = m->rgatemod;
        QuietSpiceLog("Warning: rgateMod has been set to its global value %d.\n", m->rgatemod);
    }
    // The internal gate node is made only while gNode is 0, so a node that already exists is kept.
    // The checks inside only warn and change no value. With rgateMod 0 the internal gate is simply
    // the external one.
    if (h->rgateMod > 0 && h->gNode == 0) {
        h->gNode = CKTmkVolt(ckt, h->GENname, "gate")->number;
        if (h->rgateMod == 2) {
            if (m->rshg <= 0.0) QuietSpiceLog("Warning: rshg <= 0.0 for rgateMod = 2!\n");
            else if (m->xrcrg1 <= 0.0)
                QuietSpiceLog("Warning: xrcrg1 <= 0.0 for rgateMod = 2!\n");
        }
        if (h->rgateMod == 1 && m->rshg <= 0.0)
            QuietSpiceLog("Warning: rshg should be positive for rgateMod = 1.\n");
    } else if (h->rgateMod <= 0) {
        h->gNode = h->gNodeExt();
    }
    // Only mode 3 has a separate middle node. In the other modes gNodeMid is the external gate, so
    // code that uses it always finds a valid node number.
    if (h->rgateMod == 3 && h->gNodeMid == 0) {
        h->gNodeMid = CKTmkVolt(ckt, h->GENname, "midgate")->number;
        if (m->rshg <= 0.0) QuietSpiceLog("Warning: rshg should be positive for rgateMod = 3.\n");
        else if (m->xrcrg1 <= 0.0)
            QuietSpiceLog("Warning: xrcrg1 should be positive for rgateMod = 3.\n");
    } else if (h->rgateMod != 3) {
        h->gNodeMid = h->gNodeExt();
    }
}

void Elements(sB3SOIinstance* h, const sB3SOImodel* m, MatrixFrame* matrix) {
    // The node numbers are read once here, so every step that creates or aliases a node must have
    // finished before this function is called.
    const int d = h->dNode(), g = h->gNode, ge = h->gNodeExt(), gm = h->gNodeMid,
              s = h->sNode(), e = h->eNode(), p = h->pNode(), b = h->bNode(),
              t = h->tempNode(), dp = h->dNodePrime(), sp = h->sNodePrime;
    // Every element requested is also entered in the table by evaluation slot.
    int slots[kSOIslots];
    B3SOIslotNodes(h, slots);
    // All entries are cleared first, so a slot pair for which no element is requested stays null.
    for (auto& row : h->slotPtr)
        for (Real*& e : row) e = nullptr;
    // Rows and columns of ground are not entered in the table. When terminals are aliased, several
    // slots hold the same node number, and the double loop enters the one element under each
    // matching pair.
    auto el = [&](int r, int c) {
        Real* ptr = spGetElement(matrix, r, c);
        if (r > 0 && c > 0)
            for (int i = 0; i < kSOIslots; i++)
                for (int j = 0; j < kSOIslots; j++)
                    if (slots[i] == r && slots[j] == c) h->slotPtr[i][j] = ptr;
        return ptr;
    };
    // The temperature is an extra unknown with its own row and column. The contact takes part only
    // when it is a node apart from the body, and the thermal row depends on the substrate only
    // outside mode 0.
    if (h->selfHeat(m)) {
        h->TemptempPtr = el(t, t);
        h->TempdpPtr = el(t, dp);
        h->TempspPtr = el(t, sp);
        h->TempgPtr = el(t, g);
        h->TempbPtr = el(t, b);
        h->GtempPtr = el(g, t);
        h->DPtempPtr = el(dp, t);
        h->SPtempPtr = el(sp, t);
        h->EtempPtr = el(e, t);
        h->BtempPtr = el(b, t);
        if (h->bodyMod == 1) h->PtempPtr = el(p, t);
        if (h->soiMod != 0) h->TempePtr = el(t, e);
    }
    // The elements of the resistance between contact and body; the body's own diagonal comes with
    // the body block below. BodyConfiguration never combines bodyMod 1 with soiMod 2, so that
    // block is requested too.
    if (h->bodyMod == 1) {
        h->BpPtr = el(b, p);
        h->PbPtr = el(p, b);
        h->PpPtr = el(p, p);
    }
    // In modes 1 and 2 gm equals ge, so the middle-gate pointers address the same elements as the
    // external-gate ones. Only in mode 3 do they form a row and column of their own.
    if (h->rgateMod != 0) {
        h->GEgePtr = el(ge, ge);
        h->GEgPtr = el(ge, g);
        h->GgePtr = el(g, ge);
        h->GEdpPtr = el(ge, dp);
        h->GEspPtr = el(ge, sp);
        if (h->soiMod != 2) h->GEbPtr = el(ge, b);
        h->GMdpPtr = el(gm, dp);
        h->GMgPtr = el(gm, g);
        h->GMgmPtr = el(gm, gm);
        h->GMgePtr = el(gm, ge);
        h->GMspPtr = el(gm, sp);
        if (h->soiMod != 2) h->GMbPtr = el(gm, b);
        h->GMePtr = el(gm, e);
        h->DPgmPtr = el(dp, gm);
        h->GgmPtr = el(g, gm);
        h->GEgmPtr = el(ge, gm);
        h->SPgmPtr = el(sp, gm);
        h->EgmPtr = el(e, gm);
    }
    if (h->soiMod != 2) {
        h->EbPtr = el(e, b);
        h->GbPtr = el(g, b);
        h->DPbPtr = el(dp, b);
        h->SPbPtr = el(sp, b);
        h->BePtr = el(b, e);
        h->BgPtr = el(b, g);
        h->BdpPtr = el(b, dp);
        h->BspPtr = el(b, sp);
        h->BbPtr = el(b, b);
    }
    h->EgPtr = el(e, g);
    h->EdpPtr = el(e, dp);
    h->EspPtr = el(e, sp);
    h->GePtr = el(g, e);
    h->DPePtr = el(dp, e);
    h->SPePtr = el(sp, e);
    // This request stands outside the soiMod test, so it is also made in mode 2, where b is
    // ground.
    h->EbPtr = el(e, b);
    h->EePtr = el(e, e);
    h->GgPtr = el(g, g);
    h->GdpPtr = el(g, dp);
    h->GspPtr = el(g, sp);
    h->DPgPtr = el(dp, g);
    h->DPdpPtr = el(dp, dp);
    h->DPspPtr = el(dp, sp);
    // Without a series resistance dp is the same node as d, and this pointer and DPdpPtr address
    // one element. The source pair below behaves the same way.
    h->DPdPtr = el(dp, d);
    h->SPgPtr = el(sp, g);
    h->SPdpPtr = el(sp, dp);
    h->SPspPtr = el(sp, sp);
    h->SPsPtr = el(sp, s);
    h->DdPtr = el(d, d);
    h->DdpPtr = el(d, dp);
    h->SsPtr = el(s, s);
    h->SspPtr = el(s, sp);
    // Each debug node gets a diagonal element and no coupling to the rest of the device.
    if (h->debugMod != 0)
        for (int k = 0; k < kSOInumDebugNodes; k++)
            h->debugPtr[k] = el(h->debugNodes[k], h->debugNodes[k]);
}

}  // namespace

void B3SOIsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    // Counted before the loop because BodyConfiguration rewrites the contact nodes it handles;
    // counting later would see the changed numbers.
    const std::unordered_map<int, int> contactUses = BodyContactUses(ckt, models);
    for (sGENmodel* gm = models; gm; gm = gm->GENnextModel) {
        auto* m = static_cast<sB3SOImodel*>(gm);
        ModelDefaults(m, ckt);
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* h = static_cast<sB3SOIinstance*>(gi);
            AddFloatingNodeConnection(h->sNode(), h->dNode());
            h->m = 1.0;
            // Each instance owns kSOInumStates consecutive slots starting at the current total,
            // which is then advanced so that the next instance does not overlap it.
            h->GENstate = *numStates;
            *numStates += kSOInumStates;
            InstanceDefaults(h, m);

            // A series resistance needs both a positive rsh and a positive number of squares. Then
            // an internal node is made unless one exists already; otherwise the inner drain is the
            // outer one. With the default rsh of 0 no node is made.
            if (m->rsh > 0.0 && h->drainSquares > 0.0 && h->dNodePrime() == 0)
                h->dNodePrime() = CKTmkVolt(ckt, h->GENname, "drain")->number;
            else if (!(m->rsh > 0.0 && h->drainSquares > 0.0))
                h->dNodePrime() = h->dNode();
            // The same rule for the source, judged by its own squares, so a device can have a
            // resistance on one side only.
            if (m->rsh > 0.0 && h->sourceSquares > 0.0 && h->sNodePrime == 0)
                h->sNodePrime = CKTmkVolt(ckt, h->GENname, "source")->number;
            else if (!(m->rsh > 0.0 && h->sourceSquares > 0.0))
                h->sNodePrime = h->sNode();

            // Both capacitances must be ready before SoiMode, which divides by csi; the
            // temperature pass uses cbox later. The default tbox of 3e-7 gives about 1.151e-4, and
            // the default tsi of 1e-7 gives csi = 1.03594e-3.
            m->cbox = 3.453133e-11 / m->tbox;
            m->csi = 1.03594e-10 / m->tsi;
            SoiMode(h, m);
            BodyConfiguration(h, m, ckt, contactUses);
            // Runs after BodyConfiguration, which may have moved a card node into tempNode.
            // Without self-heating the node goes to ground even if the card named one; with it, an
            // internal node is made only when the card supplied none.
            if (!h->selfHeat(m)) h->tempNode() = 0;
            else if (h->tempNode() == -1 || h->tempNode() == 0)
                h->tempNode() = CKTmkVolt(ckt, h->GENname, "Temp")->number;
            GateResistance(h, m, ckt);
            if (h->debugMod != 0)
                for (int k = 0; k < kSOInumDebugNodes; k++)
                    h->debugNodes[k] = CKTmkVolt(ckt, h->GENname, B3SOIdebugSuffixes[k])->number;
            // Comes last, since it reads the final node numbers and the modes set by the calls
            // above.
            Elements(h, m, matrix);
        }
    }
}

}  // namespace SPICE_NS

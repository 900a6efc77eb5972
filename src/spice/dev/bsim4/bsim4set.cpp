// Setup of the BSIM4 family: model defaults and selector checks, instance defaults,
// internal nodes, state slots and matrix elements.
#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4defs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>
#include <cstring>

namespace SPICE_NS {

namespace {

// A selector: its default when not given; a given value outside 0..hi (unsigned, so a
// negative value is outside too) is replaced by the default with the warning.
void Selector(sBSIM4model* m, int id, int& field, int def, int hi, const char* warning) {
    // The decision rests on the given flag, not on the content of the field, so a given 0 is
    // respected.
    if (!m->given(id)) {
        field = def;
        return;
    }
    // A negative hi switches the check off, so a given binunit of 7 stays 7. With hi = 2 a given
    // -1 turns into 4294967295 and is rejected. The given flag stays set after a replacement, but
    // the field is then in range, so a repeated setup does not warn again.
    if (hi >= 0 && unsigned(field) > unsigned(hi)) {
        field = def;
        if (warning) QuietSpiceLog("%s", warning);
    }
}

// Fills in what the model card left out. The order of the calls matters, because many defaults are
// taken from fields settled further up: first the type, then the selectors, then the real values.
// No given flags are raised, so a later run derives the defaults anew from the given values.
void ModelDefaults(sBSIM4model* m, sCKTcircuit* ckt) {
    // The value argument is evaluated at the call, even when the parameter is given. A field used
    // as the default of another must therefore have been through its own def call already.
    auto def = [m](int id, Real& field, Real value) {
        if (!m->given(id)) field = value;
    };
    // Without an nmos or pmos flag the model counts as n-type. The type has to be known before the
    // first byType call.
    if (!m->given(B4M_type)) m->type = 1;
    const bool n = m->type == 1;
    // Picks the first number for type 1 and the second otherwise; vddeot, for instance, becomes
    // 1.5 or -1.5.
    auto byType = [n](Real a, Real b) { return n ? a : b; };

    // mobmod is settled here because the defaults of ua, uc and uc1 depend on it. A rejected
    // mobmod of 5 is already 0 by then and gets the defaults that belong to 0.
    Selector(m, B4M_mobmod, m->mobmod, 0, 2, "Warning: mobMod has been set to its default value: 0.\n");
    Selector(m, B4M_binunit, m->binunit, 1, -1, nullptr);
    Selector(m, B4M_paramchk, m->paramchk, 1, -1, nullptr);
    Selector(m, B4M_diomod, m->diomod, 1, 2, "Warning: dioMod has been set to its default value: 1.\n");
    Selector(m, B4M_cvchargemod, m->cvchargemod, 0, -1, nullptr);
    Selector(m, B4M_capmod, m->capmod, 2, 2, "Warning: capMod has been set to its default value: 2.\n");
    Selector(m, B4M_rdsmod, m->rdsmod, 0, 1, "Warning: rdsMod has been set to its default value: 0.\n");
    Selector(m, B4M_rbodymod, m->rbodymod, 0, 2, "Warning: rbodyMod has been set to its default value: 0.\n");
    Selector(m, B4M_rgatemod, m->rgatemod, 0, 3, "Warning: rgateMod has been set to its default value: 0.\n");
    Selector(m, B4M_permod, m->permod, 1, 1, "Warning: perMod has been set to its default value: 1.\n");
    Selector(m, B4M_geomod, m->geomod, 0, -1, nullptr);
    Selector(m, B4M_fnoimod, m->fnoimod, 1, 1, "Warning: fnoiMod has been set to its default value: 1.\n");
    Selector(m, B4M_tnoimod, m->tnoimod, 0, 1, "Warning: tnoiMod has been set to its default value: 0.\n");
    Selector(m, B4M_trnqsmod, m->trnqsmod, 0, 1, "Warning: trnqsMod has been set to its default value: 0.\n");
    Selector(m, B4M_acnqsmod, m->acnqsmod, 0, 1, "Warning: acnqsMod has been set to its default value: 0.\n");
    Selector(m, B4M_mtrlmod, m->mtrlmod, 0, -1, nullptr);
    Selector(m, B4M_igcmod, m->igcmod, 0, 2, "Warning: igcMod has been set to its default value: 0.\n");
    Selector(m, B4M_igbmod, m->igbmod, 0, 1, "Warning: igbMod has been set to its default value: 0.\n");
    Selector(m, B4M_tempmod, m->tempmod, 0, 2, "Warning: tempMod has been set to its default value: 0.\n");

    // The field shares the constant array, and the cast merely fits the type of the field. The
    // text must not be written through this pointer or freed.
    if (!m->given(B4M_version)) m->version = const_cast<char*>(BSIM4version);

    def(B4M_toxref, m->toxref, 3.0e-9);
    def(B4M_eot, m->eot, 1.5e-9);
    def(B4M_vddeot, m->vddeot, byType(1.5, -1.5));
    def(B4M_ados, m->ados, 1.0);
    def(B4M_bdos, m->bdos, 1.0);
    def(B4M_toxe, m->toxe, 3.0e-9);
    // toxp and toxm follow the toxe in effect: with toxe = 2e-9 on the card and neither of them
    // given, both become 2e-9.
    def(B4M_toxp, m->toxp, m->toxe);
    def(B4M_toxm, m->toxm, m->toxe);
    def(B4M_dtox, m->dtox, 0.0);
    def(B4M_epsrox, m->epsrox, 3.9);

    def(B4M_cdsc, m->cdsc, 2.4e-4);
    def(B4M_cdscb, m->cdscb, 0.0);
    def(B4M_cdscd, m->cdscd, 0.0);
    def(B4M_cit, m->cit, 0.0);
    def(B4M_nfactor, m->nfactor, 1.0);
    def(B4M_xj, m->xj, 1.5e-7);
    def(B4M_vsat, m->vsat, 8.0e4);
    def(B4M_at, m->at, 3.3e4);
    def(B4M_a0, m->a0, 1.0);
    def(B4M_ags, m->ags, 0.0);
    def(B4M_a1, m->a1, 0.0);
    def(B4M_a2, m->a2, 1.0);
    def(B4M_keta, m->keta, -0.047);
    def(B4M_nsub, m->nsub, 6.0e16);
    def(B4M_phig, m->phig, 4.05);
    def(B4M_epsrgate, m->epsrgate, 11.7);
    def(B4M_easub, m->easub, 4.05);
    def(B4M_epsrsub, m->epsrsub, 11.7);
    def(B4M_ni0sub, m->ni0sub, 1.45e10);
    def(B4M_bg0sub, m->bg0sub, 1.16);
    def(B4M_tbgasub, m->tbgasub, 7.02e-4);
    def(B4M_tbgbsub, m->tbgbsub, 1108.0);
    def(B4M_ndep, m->ndep, 1.7e17);
    def(B4M_nsd, m->nsd, 1.0e20);
    def(B4M_phin, m->phin, 0.0);
    def(B4M_ngate, m->ngate, 0.0);
    def(B4M_vbm, m->vbm, -3.0);
    def(B4M_xt, m->xt, 1.55e-7);
    def(B4M_kt1, m->kt1, -0.11);
    def(B4M_kt1l, m->kt1l, 0.0);
    def(B4M_kt2, m->kt2, 0.022);
    def(B4M_k3, m->k3, 80.0);
    def(B4M_k3b, m->k3b, 0.0);
    def(B4M_w0, m->w0, 2.5e-6);
    def(B4M_lpe0, m->lpe0, 1.74e-7);
    def(B4M_lpeb, m->lpeb, 0.0);
    def(B4M_dvtp0, m->dvtp0, 0.0);
    def(B4M_dvtp1, m->dvtp1, 0.0);
    def(B4M_dvt0, m->dvt0, 2.2);
    def(B4M_dvt1, m->dvt1, 0.53);
    def(B4M_dvt2, m->dvt2, -0.032);
    def(B4M_dvt0w, m->dvt0w, 0.0);
    def(B4M_dvt1w, m->dvt1w, 5.3e6);
    def(B4M_dvt2w, m->dvt2w, -0.032);
    def(B4M_drout, m->drout, 0.56);
    // Has to follow the drout line, since a given drout also sets an ungiven dsub.
    def(B4M_dsub, m->dsub, m->drout);
    def(B4M_vth0, m->vth0, byType(0.7, -0.7));
    def(B4M_vfb, m->vfb, -1.0);
    def(B4M_eu, m->eu, byType(1.67, 1.0));

    // Only mobmod 2 changes this default, while uc and uc1 below switch on mobmod 1, where their
    // numbers are larger by a factor of 1e9.
    def(B4M_ua, m->ua, m->mobmod == 2 ? 1.0e-15 : 1.0e-9);
    def(B4M_ua1, m->ua1, 1.0e-9);
    def(B4M_ub, m->ub, 1.0e-19);
    def(B4M_ub1, m->ub1, -1.0e-18);
    def(B4M_uc, m->uc, m->mobmod == 1 ? -0.0465 : -4.65e-11);
    def(B4M_uc1, m->uc1, m->mobmod == 1 ? -0.056 : -5.6e-11);
    def(B4M_ud, m->ud, 0.0);
    def(B4M_ud1, m->ud1, 0.0);
    def(B4M_up, m->up, 0.0);
    def(B4M_lp, m->lp, 1.0e-8);
    def(B4M_u0, m->u0, byType(0.067, 0.025));

    def(B4M_ute, m->ute, -1.5);
    def(B4M_voff, m->voff, -0.08);
    def(B4M_voffl, m->voffl, 0.0);
    def(B4M_voffcvl, m->voffcvl, 0.0);
    def(B4M_minv, m->minv, 0.0);
    def(B4M_minvcv, m->minvcv, 0.0);
    def(B4M_fprout, m->fprout, 0.0);
    def(B4M_pdits, m->pdits, 0.0);
    def(B4M_pditsd, m->pditsd, 0.0);
    def(B4M_pditsl, m->pditsl, 0.0);
    def(B4M_delta, m->delta, 0.01);
    def(B4M_rdswmin, m->rdswmin, 0.0);
    def(B4M_rdwmin, m->rdwmin, 0.0);
    def(B4M_rswmin, m->rswmin, 0.0);
    def(B4M_rdsw, m->rdsw, 200.0);
    def(B4M_rdw, m->rdw, 100.0);
    def(B4M_rsw, m->rsw, 100.0);
    def(B4M_prwg, m->prwg, 1.0);
    def(B4M_prwb, m->prwb, 0.0);
    def(B4M_prt, m->prt, 0.0);
    def(B4M_eta0, m->eta0, 0.08);
    def(B4M_etab, m->etab, -0.07);
    def(B4M_pclm, m->pclm, 1.3);
    def(B4M_pdiblc1, m->pdiblc1, 0.39);
    def(B4M_pdiblc2, m->pdiblc2, 0.0086);
    def(B4M_pdiblcb, m->pdiblcb, 0.0);
    def(B4M_pscbe1, m->pscbe1, 4.24e8);
    def(B4M_pscbe2, m->pscbe2, 1.0e-5);
    def(B4M_pvag, m->pvag, 0.0);
    def(B4M_wr, m->wr, 1.0);
    def(B4M_dwg, m->dwg, 0.0);
    def(B4M_dwb, m->dwb, 0.0);
    def(B4M_b0, m->b0, 0.0);
    def(B4M_b1, m->b1, 0.0);
    def(B4M_alpha0, m->alpha0, 0.0);
    def(B4M_alpha1, m->alpha1, 0.0);
    def(B4M_beta0, m->beta0, 0.0);

    def(B4M_agidl, m->agidl, 0.0);
    def(B4M_bgidl, m->bgidl, 2.3e9);
    def(B4M_cgidl, m->cgidl, 0.5);
    def(B4M_egidl, m->egidl, 0.8);
    // The GISL values mirror the GIDL ones. Since agidl to egidl have just been defaulted, and
    // with the same numbers as the fallbacks here, both branches yield what the GIDL field now
    // holds.
    def(B4M_agisl, m->agisl, m->given(B4M_agidl) ? m->agidl : 0.0);
    def(B4M_bgisl, m->bgisl, m->given(B4M_bgidl) ? m->bgidl : 2.3e9);
    def(B4M_cgisl, m->cgisl, m->given(B4M_cgidl) ? m->cgidl : 0.5);
    def(B4M_egisl, m->egisl, m->given(B4M_egidl) ? m->egidl : 0.8);

    def(B4M_aigc, m->aigc, byType(1.36e-2, 9.8e-3));
    def(B4M_bigc, m->bigc, byType(1.71e-3, 7.59e-4));
    def(B4M_cigc, m->cigc, byType(0.075, 0.03));
    // The source/drain tunnelling sets: a given sd value wins for both sides.
    auto sdSet = [&](int idSD, Real& sd, int idS, Real& s, int idD, Real& d, Real value) {
        // A given aigsd = 0.01 replaces even a given aigs = 0.02. Without aigsd, that aigs stays
        // 0.02, an ungiven aigd takes the type default of 1.36e-2 or 9.8e-3, and aigsd itself is
        // set to that default as well.
        if (m->given(idSD)) {
            s = d = sd;
        } else {
            sd = value;
            if (!m->given(idS)) s = value;
            if (!m->given(idD)) d = value;
        }
    };
    sdSet(B4M_aigsd, m->aigsd, B4M_aigs, m->aigs, B4M_aigd, m->aigd, byType(1.36e-2, 9.8e-3));
    sdSet(B4M_bigsd, m->bigsd, B4M_bigs, m->bigs, B4M_bigd, m->bigd, byType(1.71e-3, 7.59e-4));
    sdSet(B4M_cigsd, m->cigsd, B4M_cigs, m->cigs, B4M_cigd, m->cigd, byType(0.075, 0.03));
    def(B4M_aigbacc, m->aigbacc, 1.36e-2);
    def(B4M_bigbacc, m->bigbacc, 1.71e-3);
    def(B4M_cigbacc, m->cigbacc, 0.075);
    def(B4M_aigbinv, m->aigbinv, 1.11e-2);
    def(B4M_bigbinv, m->bigbinv, 9.49e-4);
    def(B4M_cigbinv, m->cigbinv, 0.006);
    def(B4M_nigc, m->nigc, 1.0);
    def(B4M_nigbinv, m->nigbinv, 3.0);
    def(B4M_nigbacc, m->nigbacc, 1.0);
    def(B4M_ntox, m->ntox, 1.0);
    def(B4M_eigbinv, m->eigbinv, 1.1);
    def(B4M_pigcd, m->pigcd, 1.0);
    def(B4M_poxedge, m->poxedge, 1.0);

    def(B4M_xrcrg1, m->xrcrg1, 12.0);
    def(B4M_xrcrg2, m->xrcrg2, 1.0);
    def(B4M_ijthsfwd, m->ijthsfwd, 0.1);
    // The drain value follows the source value, so a card that gives ijthsfwd alone sets both
    // sides. The pairs ijthsrev and ijthdrev, xjbvs and xjbvd, and bvs and bvd work the same way.
    def(B4M_ijthdfwd, m->ijthdfwd, m->ijthsfwd);
    def(B4M_ijthsrev, m->ijthsrev, 0.1);
    def(B4M_ijthdrev, m->ijthdrev, m->ijthsrev);
    def(B4M_tnoia, m->tnoia, 1.5);
    def(B4M_tnoib, m->tnoib, 3.5);
    def(B4M_rnoia, m->rnoia, 0.577);
    def(B4M_rnoib, m->rnoib, 0.5164);
    def(B4M_ntnoi, m->ntnoi, 1.0);
    def(B4M_lambda, m->lambda, 0.0);
    def(B4M_vtl, m->vtl, 2.0e5);
    def(B4M_xn, m->xn, 3.0);
    def(B4M_lc, m->lc, 5.0e-9);
    def(B4M_vfbsdoff, m->vfbsdoff, 0.0);
    def(B4M_tvfbsdoff, m->tvfbsdoff, 0.0);
    def(B4M_tvoff, m->tvoff, 0.0);
    def(B4M_lintnoi, m->lintnoi, 0.0);
    def(B4M_xjbvs, m->xjbvs, 1.0);
    def(B4M_xjbvd, m->xjbvd, m->xjbvs);
    def(B4M_bvs, m->bvs, 10.0);
    def(B4M_bvd, m->bvd, m->bvs);

    def(B4M_gbmin, m->gbmin, 1.0e-12);
    // The pairs hold the address of each field, so def writes straight into the model. Seven
    // resistances share the default of 50, and the six in the next loop share 100.
    for (auto [id, f] : {std::pair{B4M_rbdb, &m->rbdb}, {B4M_rbpb, &m->rbpb}, {B4M_rbsb, &m->rbsb},
                         {B4M_rbps, &m->rbps}, {B4M_rbpd, &m->rbpd}, {B4M_rbps0, &m->rbps0},
                         {B4M_rbpd0, &m->rbpd0}})
        def(id, *f, 50.0);
    for (auto [id, f] : {std::pair{B4M_rbpbx0, &m->rbpbx0}, {B4M_rbpby0, &m->rbpby0},
                         {B4M_rbsbx0, &m->rbsbx0}, {B4M_rbsby0, &m->rbsby0},
                         {B4M_rbdbx0, &m->rbdbx0}, {B4M_rbdby0, &m->rbdby0}})
        def(id, *f, 100.0);
    // The remaining body-network parameters and the zero-default binning coefficients keep
    // the 0 of the zero-filled record.

    def(B4M_cgsl, m->cgsl, 0.0);
    def(B4M_cgdl, m->cgdl, 0.0);
    def(B4M_ckappas, m->ckappas, 0.6);
    // Follows ckappas, which must be settled first.
    def(B4M_ckappad, m->ckappad, m->ckappas);
    def(B4M_clc, m->clc, 1.0e-7);
    def(B4M_cle, m->cle, 0.6);
    def(B4M_vfbcv, m->vfbcv, -1.0);
    def(B4M_acde, m->acde, 1.0);
    def(B4M_moin, m->moin, 15.0);
    def(B4M_noff, m->noff, 1.0);
    def(B4M_voffcv, m->voffcv, 0.0);
    def(B4M_dmcg, m->dmcg, 0.0);
    // dmci falls back to dmcg. Setup passes both on to the diffusion geometry, dmcg less dmcgt and
    // dmci unchanged.
    def(B4M_dmci, m->dmci, m->dmcg);
    def(B4M_dmdg, m->dmdg, 0.0);
    def(B4M_dmcgt, m->dmcgt, 0.0);
    def(B4M_xgw, m->xgw, 0.0);
    def(B4M_xgl, m->xgl, 0.0);
    def(B4M_rshg, m->rshg, 0.1);
    def(B4M_ngcon, m->ngcon, 1.0);

    // Binning coefficients with defaults of their own.
    auto gisl = [&](int idS, Real& s, int idD, Real d) {
        // Here the fallback is 0, not the default of the base parameter. With lagidl = 1e-10 given
        // and lagisl absent, lagisl becomes 1e-10; with neither given it is 0.
        if (!m->given(idS)) s = m->given(idD) ? d : 0.0;
    };
// The prefix is pasted into both the id and the member name, so B4_GISL(l) handles lagisl, lbgisl,
// lcgisl and legisl, each against its GIDL partner.
#define B4_GISL(pre)                                                                   \
    gisl(B4M_##pre##agisl, m->pre##agisl, B4M_##pre##agidl, m->pre##agidl);           \
    gisl(B4M_##pre##bgisl, m->pre##bgisl, B4M_##pre##bgidl, m->pre##bgidl);           \
    gisl(B4M_##pre##cgisl, m->pre##cgisl, B4M_##pre##cgidl, m->pre##cgidl);           \
    gisl(B4M_##pre##egisl, m->pre##egisl, B4M_##pre##egidl, m->pre##egidl);
    B4_GISL(l)
    B4_GISL(w)
    B4_GISL(p)
#undef B4_GISL
    // The binned source/drain tunnelling coefficients follow the base flags.
    auto binSD = [&](int baseSD, int baseS, int baseD, int idSD, Real& sd, int idS, Real& s,
                     int idD, Real& d) {
        // The branch depends on how the base parameters were given, not the coefficients. If aigs
        // or aigd is given and aigsd is not, source and drain stay separate: a given laigs is
        // kept, an ungiven laigd becomes 0, and laigsd is left untouched.
        if (!m->given(baseSD) && (m->given(baseS) || m->given(baseD))) {
            if (!m->given(idS)) s = 0.0;
            if (!m->given(idD)) d = 0.0;
        } else {
            // The joint coefficient rules both sides, overriding even a given laigs or laigd. This
            // also applies when none of the three base parameters was given, so laigsd = 0.2 then
            // sets both to 0.2.
            if (!m->given(idSD)) sd = 0.0;
            s = d = sd;
        }
    };
// pre is the binning letter and x the first letter of the base name: B4_BINSD(l, a) tests the
// flags of aigsd, aigs and aigd and sets laigsd, laigs and laigd.
#define B4_BINSD(pre, x)                                                                 \
    binSD(B4M_##x##igsd, B4M_##x##igs, B4M_##x##igd, B4M_##pre##x##igsd,                 \
          m->pre##x##igsd, B4M_##pre##x##igs, m->pre##x##igs, B4M_##pre##x##igd,          \
          m->pre##x##igd);
    B4_BINSD(l, a) B4_BINSD(l, b) B4_BINSD(l, c)
    B4_BINSD(w, a) B4_BINSD(w, b) B4_BINSD(w, c)
    B4_BINSD(p, a) B4_BINSD(p, b) B4_BINSD(p, c)
#undef B4_BINSD

    def(B4M_tnom, m->tnom, ckt->CKTnomTemp);
    def(B4M_lint, m->lint, 0.0);
    def(B4M_ll, m->ll, 0.0);
    // llc, lwc and lwlc copy ll, lw and lwl when absent, and the width set below does the same.
    // Each copy has to stand after its source.
    def(B4M_llc, m->llc, m->ll);
    def(B4M_lln, m->lln, 1.0);
    def(B4M_lw, m->lw, 0.0);
    def(B4M_lwc, m->lwc, m->lw);
    def(B4M_lwn, m->lwn, 1.0);
    def(B4M_lwl, m->lwl, 0.0);
    def(B4M_lwlc, m->lwlc, m->lwl);
    def(B4M_lmin, m->lmin, 0.0);
    def(B4M_lmax, m->lmax, 1.0);
    def(B4M_wint, m->wint, 0.0);
    def(B4M_wl, m->wl, 0.0);
    def(B4M_wlc, m->wlc, m->wl);
    def(B4M_wln, m->wln, 1.0);
    def(B4M_ww, m->ww, 0.0);
    def(B4M_wwc, m->wwc, m->ww);
    def(B4M_wwn, m->wwn, 1.0);
    def(B4M_wwl, m->wwl, 0.0);
    def(B4M_wwlc, m->wwlc, m->wwl);
    def(B4M_wmin, m->wmin, 0.0);
    def(B4M_wmax, m->wmax, 1.0);
    // wint and lint feed dwc and dlc, and dwc in turn feeds dwj below, so a given wint reaches dwj
    // when neither dwc nor dwj is given.
    def(B4M_dwc, m->dwc, m->wint);
    def(B4M_dlc, m->dlc, m->lint);
    def(B4M_xl, m->xl, 0.0);
    def(B4M_xw, m->xw, 0.0);
    def(B4M_dlcig, m->dlcig, m->lint);
    // dlcig already equals lint when it was not given, so both branches amount to the dlcig now in
    // effect.
    def(B4M_dlcigd, m->dlcigd, m->given(B4M_dlcig) ? m->dlcig : m->lint);
    def(B4M_dwj, m->dwj, m->dwc);
    // Computed from epsrox and toxe, which must be settled by now. With epsrox = 3.9 and toxe =
    // 3.0e-9 the logarithm is ln(134.3), about 4.90, and cf comes out near 1.08e-10.
    def(B4M_cf, m->cf, 2.0 * m->epsrox * 8.85418e-12 / 3.141592654 *
                           std::log(1.0 + 4.0e-7 / m->toxe));

    def(B4M_xpart, m->xpart, 0.0);
    def(B4M_rsh, m->rsh, 0.0);
    def(B4M_cjs, m->cjs, 5.0e-4);
    def(B4M_cjd, m->cjd, m->cjs);
    // The sidewall values form a chain: cjsws feeds cjswd and cjswgs, and cjswgs feeds cjswgd. A
    // card with cjsws = 1e-10 alone sets all four to 1e-10. The pbsw and mjsw groups chain the
    // same way, but jswgs starts from 0 and does not follow jsws.
    def(B4M_cjsws, m->cjsws, 5.0e-10);
    def(B4M_cjswd, m->cjswd, m->cjsws);
    def(B4M_cjswgs, m->cjswgs, m->cjsws);
    def(B4M_cjswgd, m->cjswgd, m->cjswgs);
    def(B4M_jss, m->jss, 1.0e-4);
    def(B4M_jsd, m->jsd, m->jss);
    def(B4M_jsws, m->jsws, 0.0);
    def(B4M_jswd, m->jswd, m->jsws);
    def(B4M_jswgs, m->jswgs, 0.0);
    def(B4M_jswgd, m->jswgd, m->jswgs);
    def(B4M_pbs, m->pbs, 1.0);
    def(B4M_pbd, m->pbd, m->pbs);
    def(B4M_pbsws, m->pbsws, 1.0);
    def(B4M_pbswd, m->pbswd, m->pbsws);
    def(B4M_pbswgs, m->pbswgs, m->pbsws);
    def(B4M_pbswgd, m->pbswgd, m->pbswgs);
    def(B4M_mjs, m->mjs, 0.5);
    def(B4M_mjd, m->mjd, m->mjs);
    def(B4M_mjsws, m->mjsws, 0.33);
    def(B4M_mjswd, m->mjswd, m->mjsws);
    def(B4M_mjswgs, m->mjswgs, m->mjsws);
    def(B4M_mjswgd, m->mjswgd, m->mjswgs);
    def(B4M_njs, m->njs, 1.0);
    def(B4M_njd, m->njd, m->njs);
    def(B4M_xtis, m->xtis, 3.0);
    def(B4M_xtid, m->xtid, m->xtis);

    def(B4M_jtss, m->jtss, 0.0);
    // In the jts, xts and vts groups each drain value follows its source counterpart. The
    // gate-edge source values have defaults of their own and do not follow the sidewall ones.
    def(B4M_jtsd, m->jtsd, m->jtss);
    def(B4M_jtssws, m->jtssws, 0.0);
    def(B4M_jtsswd, m->jtsswd, m->jtssws);
    def(B4M_jtsswgs, m->jtsswgs, 0.0);
    def(B4M_jtsswgd, m->jtsswgd, m->jtsswgs);
    def(B4M_njts, m->njts, 20.0);
    def(B4M_njtssw, m->njtssw, 20.0);
    def(B4M_njtsswg, m->njtsswg, 20.0);
    // njts, njtssw and njtsswg serve the source side, and the names ending in d take over their
    // values. The tnjts group below repeats the pattern with 0 as its default.
    def(B4M_njtsd, m->njtsd, m->given(B4M_njts) ? m->njts : 20.0);
    def(B4M_njtsswd, m->njtsswd, m->given(B4M_njtssw) ? m->njtssw : 20.0);
    def(B4M_njtsswgd, m->njtsswgd, m->given(B4M_njtsswg) ? m->njtsswg : 20.0);
    def(B4M_xtss, m->xtss, 0.02);
    def(B4M_xtsd, m->xtsd, m->xtss);
    def(B4M_xtssws, m->xtssws, 0.02);
    def(B4M_xtsswd, m->xtsswd, m->xtssws);
    def(B4M_xtsswgs, m->xtsswgs, 0.02);
    def(B4M_xtsswgd, m->xtsswgd, m->xtsswgs);
    def(B4M_tnjts, m->tnjts, 0.0);
    def(B4M_tnjtssw, m->tnjtssw, 0.0);
    def(B4M_tnjtsswg, m->tnjtsswg, 0.0);
    def(B4M_tnjtsd, m->tnjtsd, m->given(B4M_tnjts) ? m->tnjts : 0.0);
    def(B4M_tnjtsswd, m->tnjtsswd, m->given(B4M_tnjtssw) ? m->tnjtssw : 0.0);
    def(B4M_tnjtsswgd, m->tnjtsswgd, m->given(B4M_tnjtsswg) ? m->tnjtsswg : 0.0);
    def(B4M_vtss, m->vtss, 10.0);
    def(B4M_vtsd, m->vtsd, m->vtss);
    def(B4M_vtssws, m->vtssws, 10.0);
    def(B4M_vtsswd, m->vtsswd, m->vtssws);
    def(B4M_vtsswgs, m->vtsswgs, 10.0);
    def(B4M_vtsswgd, m->vtsswgd, m->vtsswgs);

    def(B4M_noia, m->noia, byType(6.25e41, 6.188e40));
    def(B4M_noib, m->noib, byType(3.125e26, 1.5e25));
    def(B4M_noic, m->noic, 8.75e9);
    def(B4M_em, m->em, 4.1e7);
    def(B4M_ef, m->ef, 1.0);
    def(B4M_af, m->af, 1.0);
    def(B4M_kf, m->kf, 0.0);

    def(B4M_saref, m->saref, 1.0e-6);
    def(B4M_sbref, m->sbref, 1.0e-6);
    def(B4M_lodk2, m->lodk2, 1.0);
    def(B4M_lodeta0, m->lodeta0, 1.0);
    def(B4M_scref, m->scref, 1.0e-6);
    // Same rule as Selector with a default of 0 and an upper limit of 1, written out here. A given
    // 2 or -1 becomes 0 with the warning.
    if (!m->given(B4M_wpemod)) {
        m->wpemod = 0;
    } else if (unsigned(m->wpemod) > 1u) {
        m->wpemod = 0;
        QuietSpiceLog("Warning: wpemod has been set to its default value: 0.\n");
    }
}

// The instance selector: the model's value when not given or out of range.
void InheritSelector(const sBSIM4instance* h, int flag, int& field, int modelValue, int hi,
                     const char* warning) {
    // The model value must already have passed ModelDefaults, because it is taken over here
    // without a check of its own.
    if (!h->given(flag)) {
        field = modelValue;
    } else if (unsigned(field) > unsigned(hi)) {
        field = modelValue;
        // The warning is used as the format string, so it must contain exactly one %d. With
        // rgatemod = 5 on an instance and 2 in the model, the instance gets 2 and the message
        // reports 2.
        QuietSpiceLog(warning, modelValue);
    }
}

}  // namespace

// Prepares each model and then its instances, in an order that matters: model defaults, instance
// defaults and selectors, internal nodes, and finally the matrix elements, which are addressed by
// those node numbers. Nodes are created only where a slot still holds 0, so a repeated call reuses
// those made before.
void BSIM4setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    // Compares just the first six characters, so a command with arguments after .noise matches
    // too. Without a command the result is false.
    const bool noiseRun =
        ckt->CKTanalysisCmd && std::strncmp(ckt->CKTanalysisCmd, ".noise", 6) == 0;
    for (auto* m = static_cast<sBSIM4model*>(models); m;
         m = static_cast<sBSIM4model*>(m->GENnextModel)) {
        ModelDefaults(m, ckt);
        // These three distances are the same for all instances of the model and are used only when
        // the diffusion resistance has to be estimated from the geometry.
        const Real DMCGeff = m->dmcg - m->dmcgt;
        const Real DMCIeff = m->dmci;
        const Real DMDGeff = m->dmdg - m->dmcgt;
        for (auto* h = static_cast<sBSIM4instance*>(m->GENinstances); h;
             h = static_cast<sBSIM4instance*>(h->GENnextInstance)) {
            AddFloatingNodeConnection(h->sourceNode(), h->drainNode());
            AddFloatingNode(h->gateNode());
            AddFloatingNode(h->bulkNode());
            // Written as a negated comparison so that a NaN is replaced by 1 along with zero and
            // negative multipliers.
            if (!h->given(B4I_m) || !(h->m > 0.0)) h->m = 1.0;
            // Each instance owns a block of B4numStates consecutive slots that begins at GENstate,
            // and the shared counter moves on to the start of the next block.
            h->GENstate = *numStates;
            *numStates += B4numStates;
            h->acRowsKept = false;  // the nodes and states are laid out afresh
            h->acFixedState = 0;

            auto idef = [h](int flag, Real& field, Real value) {
                if (!h->given(flag)) field = value;
            };
            idef(B4I_l, h->l, 5.0e-6);
            idef(B4I_w, h->w, 5.0e-6);
            idef(B4I_nf, h->nf, 1.0);
            if (!h->given(B4I_min)) h->min = 0;
            idef(B4I_icVds, h->icVds, 0.0);
            idef(B4I_icVgs, h->icVgs, 0.0);
            idef(B4I_icVbs, h->icVbs, 0.0);
            idef(B4I_ad, h->ad, 0.0);
            idef(B4I_pd, h->pd, 0.0);
            idef(B4I_nrd, h->nrd, 1.0);
            idef(B4I_as, h->as, 0.0);
            idef(B4I_ps, h->ps, 0.0);
            idef(B4I_nrs, h->nrs, 1.0);
            // The body resistances, xgw and ngcon fall back to the model, so ModelDefaults must
            // have run before this loop.
            idef(B4I_rbdb, h->rbdb, m->rbdb);
            idef(B4I_rbsb, h->rbsb, m->rbsb);
            idef(B4I_rbpb, h->rbpb, m->rbpb);
            idef(B4I_rbps, h->rbps, m->rbps);
            idef(B4I_rbpd, h->rbpd, m->rbpd);
            idef(B4I_delvto, h->delvto, 0.0);
            idef(B4I_xgw, h->xgw, m->xgw);
            idef(B4I_ngcon, h->ngcon, m->ngcon);

            // The selectors have to be final before the node section below, which decides by
            // rbodymod, rgatemod and trnqsmod which nodes exist.
            InheritSelector(h, B4I_rbodymod, h->rbodymod, m->rbodymod, 2,
                            "Warning: rbodyMod has been set to its global value %d.\n");
            InheritSelector(h, B4I_rgatemod, h->rgatemod, m->rgatemod, 3,
                            "Warning: rgateMod has been set to its global value %d.\n");
            // geomod and rgeomod are inherited without a range check, so a given value is kept
            // whatever it is.
            if (!h->given(B4I_geomod)) h->geomod = m->geomod;
            if (!h->given(B4I_rgeomod)) h->rgeomod = m->rgeomod;
            InheritSelector(h, B4I_trnqsmod, h->trnqsmod, m->trnqsmod, 1,
                            "Warning: trnqsMod has been set to its global value %d.\n");
            InheritSelector(h, B4I_acnqsmod, h->acnqsmod, m->acnqsmod, 1,
                            "Warning: acnqsMod has been set to its global value %d.\n");

            idef(B4I_sa, h->sa, 0.0);
            idef(B4I_sb, h->sb, 0.0);
            // Unlike sa and sb, the default depends on the model: twice its dmcg, which is 0
            // unless the card gives it.
            idef(B4I_sd, h->sd, 2.0 * m->dmcg);
            idef(B4I_sca, h->sca, 0.0);
            idef(B4I_scb, h->scb, 0.0);
            idef(B4I_scc, h->scc, 0.0);
            idef(B4I_sc, h->sc, 0.0);

            // Internal drain and source nodes for the diffusion resistances.
            auto needsNode = [&](int flagNr, Real nr, int side) {
                // These cases ask for a separate node on both sides, whatever the resistance is.
                // The noise condition makes the node count depend on the kind of analysis.
                if (m->rdsmod != 0 || (m->tnoimod != 0 && noiseRun)) return true;
                if (!(m->rsh > 0.0)) return false;
                // A given number of squares decides alone, so nrd = 0 means no drain node. The
                // flag is tested because an ungiven nrd or nrs already holds the default 1.0,
                // which must not bring in a node by itself.
                if (h->given(flagNr)) return nr > 0.0;
                if (h->rgeomod == 0) return false;
                Real r = 0.0;
                // The estimate needs nf, w, min and the geometry selectors in their final form. r
                // starts at 0, so no node is made if the call leaves it alone. side is 0 for the
                // drain and 1 for the source.
                BSIM4RdseffGeo(h->nf, h->geomod, h->rgeomod, h->min, h->w, m->rsh, DMCGeff,
                               DMCIeff, DMDGeff, side, &r);
                return r > 0.0;
            };
            if (needsNode(B4I_nrd, h->nrd, 0)) {
                if (h->GENnode[4] == 0) h->GENnode[4] = CKTmkVolt(ckt, h->GENname, "drain")->number;
            } else {
                // Without a resistance the inner node is the outer one, and the code after this
                // point needs no special case for it.
                h->GENnode[4] = h->drainNode();
            }
            if (needsNode(B4I_nrs, h->nrs, 1)) {
                if (h->GENnode[7] == 0) h->GENnode[7] = CKTmkVolt(ckt, h->GENname, "source")->number;
            } else {
                h->GENnode[7] = h->sourceNode();
            }
            // Values 1 to 3 get an inner gate node and only 3 gets the additional midgate node.
            // For 1 and 2 the midgate slot therefore holds the outer gate number.
            if (h->rgatemod > 0) {
                if (h->GENnode[5] == 0) h->GENnode[5] = CKTmkVolt(ckt, h->GENname, "gate")->number;
            } else {
                h->GENnode[5] = h->gateNode();
            }
            if (h->rgatemod == 3) {
                if (h->GENnode[6] == 0) h->GENnode[6] = CKTmkVolt(ckt, h->GENname, "midgate")->number;
            } else {
                h->GENnode[6] = h->gateNode();
            }
            if (h->rbodymod == 1 || h->rbodymod == 2) {
                if (h->drainBodyNode == 0) h->drainBodyNode = CKTmkVolt(ckt, h->GENname, "dbody")->number;
                if (h->bulkPrimeNode == 0) h->bulkPrimeNode = CKTmkVolt(ckt, h->GENname, "body")->number;
                if (h->sourceBodyNode == 0) h->sourceBodyNode = CKTmkVolt(ckt, h->GENname, "sbody")->number;
            } else {
                // With no body network the three body nodes collapse onto the bulk node.
                h->drainBodyNode = h->bulkPrimeNode = h->sourceBodyNode = h->bulkNode();
            }
            if (h->trnqsmod) {
                if (h->chargeNode == 0) h->chargeNode = CKTmkVolt(ckt, h->GENname, "charge")->number;
            } else {
                // Node 0 is ground, so the charge row and column requested below fall on ground
                // when the selector is off.
                h->chargeNode = 0;
            }

            // Read after the node decisions above, since the numbers of the inner nodes are final
            // only now.
            const int d = h->drainNode(), g = h->gateNode(), s = h->sourceNode(),
                      b = h->bulkNode(), dp = h->drainPrimeNode(), gp = h->gatePrimeNode(),
                      gm = h->gateMidNode(), sp = h->sourcePrimeNode(), bp = h->bulkPrimeNode,
                      db = h->drainBodyNode, sb = h->sourceBodyNode, q = h->chargeNode;
            // spGetElement finds or creates the element at a row and column. Where nodes coincide
            // the pointers do too: with dp equal to d, ddPtr, ddpPtr, dpdPtr and dpdpPtr all refer
            // to one element.
            auto el = [&](int r, int c) { return spGetElement(matrix, r, c); };
            h->dpbpPtr = el(dp, bp);
            h->gpbpPtr = el(gp, bp);
            h->spbpPtr = el(sp, bp);
            h->bpdpPtr = el(bp, dp);
            h->bpgpPtr = el(bp, gp);
            h->bpspPtr = el(bp, sp);
            h->bpbpPtr = el(bp, bp);
            h->ddPtr = el(d, d);
            h->gpgpPtr = el(gp, gp);
            h->ssPtr = el(s, s);
            h->dpdpPtr = el(dp, dp);
            h->spspPtr = el(sp, sp);
            h->ddpPtr = el(d, dp);
            h->gpdpPtr = el(gp, dp);
            h->gpspPtr = el(gp, sp);
            h->sspPtr = el(s, sp);
            h->dpspPtr = el(dp, sp);
            h->dpdPtr = el(dp, d);
            h->dpgpPtr = el(dp, gp);
            h->spgpPtr = el(sp, gp);
            h->spsPtr = el(sp, s);
            h->spdpPtr = el(sp, dp);
            // The charge elements are requested whether or not trnqsmod is on, so these pointers
            // are filled for every instance.
            h->qqPtr = el(q, q);
            h->qbpPtr = el(q, bp);
            h->qdpPtr = el(q, dp);
            h->qspPtr = el(q, sp);
            h->qgpPtr = el(q, gp);
            h->dpqPtr = el(dp, q);
            h->spqPtr = el(sp, q);
            h->gpqPtr = el(gp, q);
            // The extra gate pointers are assigned only in this case, so code that uses them has
            // to test rgatemod as well. For rgatemod 1 and 2 gm equals g, and gmgPtr, ggmPtr and
            // gmgmPtr then match ggPtr.
            if (h->rgatemod != 0) {
                h->ggPtr = el(g, g);
                h->ggpPtr = el(g, gp);
                h->gpgPtr = el(gp, g);
                h->gdpPtr = el(g, dp);
                h->gspPtr = el(g, sp);
                h->gbpPtr = el(g, bp);
                h->gmdpPtr = el(gm, dp);
                h->gmgpPtr = el(gm, gp);
                h->gmgmPtr = el(gm, gm);
                h->gmgPtr = el(gm, g);
                h->gmspPtr = el(gm, sp);
                h->gmbpPtr = el(gm, bp);
                h->dpgmPtr = el(dp, gm);
                h->gpgmPtr = el(gp, gm);
                h->ggmPtr = el(g, gm);
                h->spgmPtr = el(sp, gm);
                h->bpgmPtr = el(bp, gm);
            }
            // Uses the same condition as the creation of the body nodes. In the other modes these
            // pointers are not assigned here.
            if (h->rbodymod == 1 || h->rbodymod == 2) {
                h->dpdbPtr = el(dp, db);
                h->spsbPtr = el(sp, sb);
                h->dbdpPtr = el(db, dp);
                h->dbdbPtr = el(db, db);
                h->dbbpPtr = el(db, bp);
                h->dbbPtr = el(db, b);
                h->bpdbPtr = el(bp, db);
                h->bpbPtr = el(bp, b);
                h->bpsbPtr = el(bp, sb);
                h->sbspPtr = el(sb, sp);
                h->sbbpPtr = el(sb, bp);
                h->sbbPtr = el(sb, b);
                h->sbsbPtr = el(sb, sb);
                h->bdbPtr = el(b, db);
                h->bbpPtr = el(b, bp);
                h->bsbPtr = el(b, sb);
                h->bbPtr = el(b, b);
            }
            // Here the selector belongs to the model, not the instance. A nonzero rdsmod has also
            // made needsNode answer true for both sides, so these elements couple the outer drain
            // and source rows with the inner nodes.
            if (m->rdsmod != 0) {
                h->dgpPtr = el(d, gp);
                h->dspPtr = el(d, sp);
                h->dbpPtr = el(d, bp);
                h->sdpPtr = el(s, dp);
                h->sgpPtr = el(s, gp);
                h->sbpPtr = el(s, bp);
            }
        }
    }
}

}  // namespace SPICE_NS

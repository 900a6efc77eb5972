// Setup of the BSIM3 family: model defaults, instance defaults, internal nodes, state slots
// and matrix elements.
#include "spice/precision.h"

#include "spice/dev/bsim3/bsim3defs.h"
#include "foundation/miscutil.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>

namespace SPICE_NS {

namespace {

// Fills in what the model card left out. The order of the statements matters, because many
// defaults read fields set earlier, such as tox, mobmod, lint or the device type. A default does
// not set the given flag, so a repeated setup derives it again, and BuildSizeRecord can still tell
// given values from defaults.
void ModelDefaults(sBSIM3model* m, sCKTcircuit* ckt) {
    auto def = [m](int id, Real& field, Real value) {
        if (!m->given(id)) field = value;
    };
    auto idef = [m](int id, int& field, int value) {
        if (!m->given(id)) field = value;
    };
    def(B3M_gdsnoi, m->gdsnoi, 1.0);
    // The type has to be settled before byType below is used, as that helper picks its first value
    // for type 1 and its second otherwise.
    if (!m->given(B3M_type)) m->type = 1;
    idef(B3M_mobmod, m->mobmod, 1);
    idef(B3M_binunit, m->binunit, 1);
    idef(B3M_paramchk, m->paramchk, 0);
    idef(B3M_capmod, m->capmod, 3);
    idef(B3M_noimod, m->noimod, 1);
    if (!m->given(B3M_acnqsmod)) {
        // Only 0 and 1 are valid. The unsigned comparison in the next branch also catches negative
        // input, since -1 converts to the largest unsigned value.
        m->acnqsmod = 0;
    } else if (unsigned(m->acnqsmod) > 1u) {
        m->acnqsmod = 0;
        QuietSpiceLog("Warning: acnqsMod has been set to its default value: 0.\n");
    }
    // The cast only fits the field's type; the text must not be written through it. The given flag
    // stays clear, and the release code recognises the shared array by its address.
    if (!m->given(B3M_version)) m->version = const_cast<char*>(BSIM3version);
    const bool n = m->type == 1;
    auto byType = [n](Real a, Real b) { return n ? a : b; };

    def(B3M_tox, m->tox, 1.5e-8);
    // This is computed on each setup and cannot be given. It must follow tox and precede the
    // overlap defaults that multiply by it. The default tox of 1.5e-8 gives about 2.302e-3.
    m->cox = 3.453133e-11 / m->tox;
    // With toxm equal to tox the ratio tox / toxm is one, so k1ox and k2ox in BuildSizeRecord
    // equal k1 and k2.
    def(B3M_toxm, m->toxm, m->tox);
    def(B3M_cdsc, m->cdsc, 2.4e-4);
    def(B3M_cdscb, m->cdscb, 0.0);
    def(B3M_cdscd, m->cdscd, 0.0);
    def(B3M_cit, m->cit, 0.0);
    def(B3M_nfactor, m->nfactor, 1.0);
    def(B3M_xj, m->xj, 1.5e-7);
    def(B3M_vsat, m->vsat, 8.0e4);
    def(B3M_at, m->at, 3.3e4);
    def(B3M_a0, m->a0, 1.0);
    def(B3M_ags, m->ags, 0.0);
    def(B3M_a1, m->a1, 0.0);
    def(B3M_a2, m->a2, 1.0);
    def(B3M_keta, m->keta, -0.047);
    def(B3M_nsub, m->nsub, 6.0e16);
    // This default gives way in BuildSizeRecord when gamma1 is given and nch is not: the doping is
    // then computed from gamma1.
    def(B3M_nch, m->nch, 1.7e17);
    def(B3M_ngate, m->ngate, 0.0);
    // The related vbx, gamma1, gamma2, k1, k2 and vfb get no default in this function.
    // BuildSizeRecord works them out for each size from the given flags, so adding a plain default
    // here would not replace that logic.
    def(B3M_vbm, m->vbm, -3.0);
    def(B3M_xt, m->xt, 1.55e-7);
    def(B3M_kt1, m->kt1, -0.11);
    def(B3M_kt1l, m->kt1l, 0.0);
    def(B3M_kt2, m->kt2, 0.022);
    def(B3M_k3, m->k3, 80.0);
    def(B3M_k3b, m->k3b, 0.0);
    def(B3M_w0, m->w0, 2.5e-6);
    def(B3M_nlx, m->nlx, 1.74e-7);
    def(B3M_dvt0, m->dvt0, 2.2);
    def(B3M_dvt1, m->dvt1, 0.53);
    def(B3M_dvt2, m->dvt2, -0.032);
    def(B3M_dvt0w, m->dvt0w, 0.0);
    def(B3M_dvt1w, m->dvt1w, 5.3e6);
    def(B3M_dvt2w, m->dvt2w, -0.032);
    def(B3M_drout, m->drout, 0.56);
    // Follows drout, so a card with drout=0.4 and no dsub uses 0.4 for both. The line must stay
    // below the one for drout.
    def(B3M_dsub, m->dsub, m->drout);
    // The sign follows the device type. For an ungiven vth0 the size record later replaces this
    // value with one computed from vfb, phi and k1.
    def(B3M_vth0, m->vth0, byType(0.7, -0.7));
    def(B3M_ua, m->ua, 2.25e-9);
    def(B3M_ua1, m->ua1, 4.31e-9);
    def(B3M_ub, m->ub, 5.87e-19);
    def(B3M_ub1, m->ub1, -7.61e-18);
    // Mobility model 3 takes these two coefficients on a different scale, a factor of 1e9 for uc,
    // so mobmod must already have its final value.
    def(B3M_uc, m->uc, m->mobmod == 3 ? -0.0465 : -4.65e-11);
    def(B3M_uc1, m->uc1, m->mobmod == 3 ? -0.056 : -5.6e-11);
    def(B3M_u0, m->u0, byType(0.067, 0.025));
    def(B3M_ute, m->ute, -1.5);
    def(B3M_voff, m->voff, -0.08);
    def(B3M_delta, m->delta, 0.01);
    def(B3M_rdsw, m->rdsw, 0.0);
    def(B3M_prwg, m->prwg, 0.0);
    def(B3M_prwb, m->prwb, 0.0);
    def(B3M_prt, m->prt, 0.0);
    def(B3M_eta0, m->eta0, 0.08);
    def(B3M_etab, m->etab, -0.07);
    def(B3M_pclm, m->pclm, 1.3);
    def(B3M_pdiblc1, m->pdiblc1, 0.39);
    def(B3M_pdiblc2, m->pdiblc2, 0.0086);
    def(B3M_pdiblcb, m->pdiblcb, 0.0);
    def(B3M_pscbe1, m->pscbe1, 4.24e8);
    def(B3M_pscbe2, m->pscbe2, 1.0e-5);
    def(B3M_pvag, m->pvag, 0.0);
    def(B3M_wr, m->wr, 1.0);
    def(B3M_dwg, m->dwg, 0.0);
    def(B3M_dwb, m->dwb, 0.0);
    def(B3M_b0, m->b0, 0.0);
    def(B3M_b1, m->b1, 0.0);
    def(B3M_alpha0, m->alpha0, 0.0);
    def(B3M_alpha1, m->alpha1, 0.0);
    def(B3M_beta0, m->beta0, 30.0);
    def(B3M_ijth, m->ijth, 0.1);
    def(B3M_elm, m->elm, 5.0);
    def(B3M_cgsl, m->cgsl, 0.0);
    def(B3M_cgdl, m->cgdl, 0.0);
    def(B3M_ckappa, m->ckappa, 0.6);
    def(B3M_clc, m->clc, 1.0e-7);
    def(B3M_cle, m->cle, 0.6);
    def(B3M_vfbcv, m->vfbcv, -1.0);
    def(B3M_acde, m->acde, 1.0);
    def(B3M_moin, m->moin, 15.0);
    def(B3M_noff, m->noff, 1.0);
    def(B3M_voffcv, m->voffcv, 0.0);
    def(B3M_tcj, m->tcj, 0.0);
    def(B3M_tpb, m->tpb, 0.0);
    def(B3M_tcjsw, m->tcjsw, 0.0);
    def(B3M_tpbsw, m->tpbsw, 0.0);
    def(B3M_tcjswg, m->tcjswg, 0.0);
    def(B3M_tpbswg, m->tpbswg, 0.0);

    // The binning coefficients, except those of the body-effect parameters that the
    // temperature pass derives.
#define B3_DEF_LWP(n, id)                                                    \
    if (id != B3M_lk1 && id != B3M_lk2 && id != B3M_lgamma1 && id != B3M_lgamma2 && \
        id != B3M_lvbx) {                                                    \
        def(id, m->l##n, 0.0);                                               \
        def(id + 130, m->w##n, 0.0);                                         \
        def(id + 260, m->p##n, 0.0);                                         \
    }
    // Each entry passes the id of its l form, and the flags of the w and p forms are found 130 and
    // 260 higher. A zero coefficient removes that term from the size dependence, so an unbinned
    // card gives the base value at any size.
    B3_BINNED(B3_DEF_LWP)
#undef B3_DEF_LWP

    def(B3M_tnom, m->tnom, ckt->CKTnomTemp);
    def(B3M_lintnoi, m->lintnoi, 0.0);
    def(B3M_lint, m->lint, 0.0);
    def(B3M_ll, m->ll, 0.0);
    // The coefficients ending in c serve the capacitance geometry and fall back to their
    // current-equation partners. With ll=2e-15 given alone, llc is 2e-15 too. Each must come after
    // its partner, and dwc and dlc likewise after wint and lint.
    def(B3M_llc, m->llc, m->ll);
    def(B3M_lln, m->lln, 1.0);
    def(B3M_lw, m->lw, 0.0);
    def(B3M_lwc, m->lwc, m->lw);
    def(B3M_lwn, m->lwn, 1.0);
    def(B3M_lwl, m->lwl, 0.0);
    def(B3M_lwlc, m->lwlc, m->lwl);
    def(B3M_wint, m->wint, 0.0);
    def(B3M_wl, m->wl, 0.0);
    def(B3M_wlc, m->wlc, m->wl);
    def(B3M_wln, m->wln, 1.0);
    def(B3M_ww, m->ww, 0.0);
    def(B3M_wwc, m->wwc, m->ww);
    def(B3M_wwn, m->wwn, 1.0);
    def(B3M_wwl, m->wwl, 0.0);
    def(B3M_wwlc, m->wwlc, m->wwl);
    def(B3M_dwc, m->dwc, m->wint);
    def(B3M_dlc, m->dlc, m->lint);
    // Derived from the oxide thickness: for tox=1.5e-8 the logarithm is ln(27.67), about 3.32,
    // which gives roughly 7.30e-11.
    def(B3M_cf, m->cf, 2.1983327441279408e-11 * std::log(1.0 + 4.0e-7 / m->tox));
    // Only a dlc from the card counts, not one inherited from lint. A given dlc of 1e-8 with cgdl
    // zero and the default tox makes cgdo about 2.30e-11; otherwise the default xj of 1.5e-7 gives
    // 0.6 * xj * cox, about 2.07e-10.
    const bool dlcOverlap = m->given(B3M_dlc) && m->dlc > 0.0;
    def(B3M_cgdo, m->cgdo, dlcOverlap ? m->dlc * m->cox - m->cgdl : 0.6 * m->xj * m->cox);
    def(B3M_cgso, m->cgso, dlcOverlap ? m->dlc * m->cox - m->cgsl : 0.6 * m->xj * m->cox);
    def(B3M_cgbo, m->cgbo, 2.0 * m->dwc * m->cox);
    def(B3M_xpart, m->xpart, 0.0);
    def(B3M_rsh, m->rsh, 0.0);
    def(B3M_cj, m->cj, 5.0e-4);
    def(B3M_cjsw, m->cjsw, 5.0e-10);
    // The gate-side sidewall values cjswg, pbswg and mjswg copy the field-side ones, so changing
    // cjsw alone moves both.
    def(B3M_cjswg, m->cjswg, m->cjsw);
    def(B3M_js, m->js, 1.0e-4);
    def(B3M_jsw, m->jsw, 0.0);
    def(B3M_pb, m->pb, 1.0);
    def(B3M_pbsw, m->pbsw, 1.0);
    def(B3M_pbswg, m->pbswg, m->pbsw);
    def(B3M_mj, m->mj, 0.5);
    def(B3M_mjsw, m->mjsw, 0.33);
    def(B3M_mjswg, m->mjswg, m->mjsw);
    def(B3M_nj, m->nj, 1.0);
    def(B3M_xti, m->xti, 3.0);
    // The noise coefficients differ between the two device types, and noic differs only in sign.
    def(B3M_noia, m->noia, byType(1.0e20, 9.9e18));
    def(B3M_noib, m->noib, byType(5.0e4, 2.4e3));
    def(B3M_noic, m->noic, byType(-1.4e-12, 1.4e-12));
    def(B3M_em, m->em, 4.1e7);
    def(B3M_ef, m->ef, 1.0);
    def(B3M_af, m->af, 1.0);
    def(B3M_kf, m->kf, 0.0);
}

}  // namespace

// Prepares each model and then its instances. Model defaults come first because the instance loop
// copies nqsmod and acnqsmod from the model and reads its resistances. Within an instance,
// parameters decide which internal nodes exist, and the nodes must be final before matrix elements
// are requested.
void BSIM3setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    for (auto* m = static_cast<sBSIM3model*>(models); m;
         m = static_cast<sBSIM3model*>(m->GENnextModel)) {
        ModelDefaults(m, ckt);
        for (auto* h = static_cast<sBSIM3instance*>(m->GENinstances); h;
             h = static_cast<sBSIM3instance*>(h->GENnextInstance)) {
            AddFloatingNodeConnection(h->sourceNode(), h->drainNode());
            AddFloatingNode(h->gateNode());
            AddFloatingNode(h->bulkNode());
            // Each instance owns a block of B3numStates consecutive state slots that starts at the
            // current counter. The counter is shared with the caller, so the next instance begins
            // right after this block.
            h->GENstate = *numStates;
            *numStates += B3numStates;

            auto idef = [h](int flag, Real& field, Real value) {
                if (!h->given(flag)) field = value;
            };
            idef(B3I_ad, h->ad, 0.0);
            idef(B3I_pd, h->pd, 0.0);
            idef(B3I_nrd, h->nrd, 0.0);
            idef(B3I_icVbs, h->icVbs, 0.0);
            idef(B3I_icVds, h->icVds, 0.0);
            idef(B3I_icVgs, h->icVgs, 0.0);
            idef(B3I_l, h->l, 5.0e-6);
            idef(B3I_as, h->as, 0.0);
            idef(B3I_ps, h->ps, 0.0);
            idef(B3I_nrs, h->nrs, 0.0);
            idef(B3I_w, h->w, 5.0e-6);
            // An instance without its own setting takes the model's. This must precede the node
            // code below, which creates a charge node according to the result.
            if (!h->given(B3I_nqsmod)) h->nqsmod = m->nqsmod;
            // A missing multiplier means one device. The negated comparison in the next branch
            // rejects zero and negative values and also NaN, which a test for m <= 0 would let
            // through.
            if (!h->given(B3I_m)) {
                h->m = 1.0;
            } else if (!(h->m > 0.0)) {
                SpiceError("%s: m=%g mfactor must be positive definite.", Cap(h->GENname),
                           double(h->m));
            }
            if (!h->given(B3I_acnqsmod)) {
                h->acnqsmod = m->acnqsmod;
            } else if (unsigned(h->acnqsmod) > 1u) {
                // The fallback is the model's value, which ModelDefaults has already reduced to 0
                // or 1.
                h->acnqsmod = m->acnqsmod;
                QuietSpiceLog("Warning: acnqsMod has been set to its global value %d.\n",
                              m->acnqsmod);
            }

            // A separate inner drain node is needed only if there is series resistance, for
            // example rsh=10 with nrd=2. Without it the inner node is the outer one. The test for
            // node 0 keeps an already assigned node, so a second setup creates no duplicate. The
            // condition has to agree with the conductance rule in BSIM3temp, and the source side
            // below works the same way with index 5.
            if ((m->rsh * h->nrd > 0.0 || m->rd > 0.0) && h->GENnode[4] == 0)
                h->GENnode[4] = CKTmkVolt(ckt, h->GENname, "drain")->number;
            else if (h->GENnode[4] == 0)
                h->GENnode[4] = h->drainNode();
            if ((m->rsh * h->nrs > 0.0 || m->rs > 0.0) && h->GENnode[5] == 0)
                h->GENnode[5] = CKTmkVolt(ckt, h->GENname, "source")->number;
            else if (h->GENnode[5] == 0)
                h->GENnode[5] = h->sourceNode();
            // Without the charge model this node stays at 0, the ground node, and no unknown is
            // added to the system.
            if (h->nqsmod && h->GENnode[6] == 0)
                h->GENnode[6] = CKTmkVolt(ckt, h->GENname, "charge")->number;

            // The node numbers are read only now, since the prime and charge nodes may have been
            // assigned just above.
            const int d = h->drainNode(), g = h->gateNode(), s = h->sourceNode(),
                      b = h->bulkNode(), dp = h->drainPrimeNode(), sp = h->sourcePrimeNode(),
                      q = h->chargeNode();
            // Looks up the element for a row and column. When drain and inner drain are the same
            // node, ddPtr, ddpPtr, dpdPtr and dpdpPtr are all requested for the same position, and
            // contributions to them then add up there.
            auto el = [&](int r, int c) { return spGetElement(matrix, r, c); };
            h->ddPtr = el(d, d);
            h->ggPtr = el(g, g);
            h->ssPtr = el(s, s);
            h->bbPtr = el(b, b);
            h->dpdpPtr = el(dp, dp);
            h->spspPtr = el(sp, sp);
            h->ddpPtr = el(d, dp);
            h->gbPtr = el(g, b);
            h->gdpPtr = el(g, dp);
            h->gspPtr = el(g, sp);
            h->sspPtr = el(s, sp);
            h->bdpPtr = el(b, dp);
            h->bspPtr = el(b, sp);
            h->dpspPtr = el(dp, sp);
            h->dpdPtr = el(dp, d);
            h->bgPtr = el(b, g);
            h->dpgPtr = el(dp, g);
            h->spgPtr = el(sp, g);
            h->spsPtr = el(sp, s);
            h->dpbPtr = el(dp, b);
            h->spbPtr = el(sp, b);
            h->spdpPtr = el(sp, dp);
            // The charge-node elements are requested for each instance, whatever nqsmod says, so
            // these pointers are always assigned. With the node at 0 the requests use row or
            // column 0.
            h->qqPtr = el(q, q);
            h->qdpPtr = el(q, dp);
            h->qspPtr = el(q, sp);
            h->qgPtr = el(q, g);
            h->qbPtr = el(q, b);
            h->dpqPtr = el(dp, q);
            h->spqPtr = el(sp, q);
            h->gqPtr = el(g, q);
            h->bqPtr = el(b, q);
        }
    }
}

}  // namespace SPICE_NS

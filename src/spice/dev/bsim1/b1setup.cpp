// BSIM1 setup (defaults, internal nodes, states, matrix elements) and the geometry and binning
// pass that the temperature operation does (the model itself has no temperature dependence).
#include "spice/precision.h"

#include "spice/dev/bsim1/b1defs.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/mosbind.h"
#include "spice/dev/devsup/mosstamps.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

// Prepares one instance in an order that matters: the state block, then the defaults, then the
// inner nodes, which depend on nrd and nrs, and last the matrix elements, which depend on the node
// numbers.
void BSIMsetupInstance(MatrixFrame* matrix, const sBSIMmodel* m, sBSIMinstance* h,
                       sCKTcircuit* ckt, int* numStates, bool acRun) {
    AddFloatingNodeConnection(h->sNode(), h->dNode());
    AddFloatingNode(h->bNode());
    AddFloatingNode(h->gNode());
    // Takes the current count as the start of this instance's block and then moves the count on by
    // B1numStates, so the blocks of successive instances do not overlap.
    h->GENstate = *numStates;
    *numStates += B1numStates;
    // An AC or noise run measures the terminal currents through the series resistances.
    if (acRun) {
        // Tests the value and not the given bit, so an explicit 0 is replaced as well. With
        // nonzero rsh this yields an inner drain node and a finite conductance; with rsh 0 the
        // drain still has no inner node.
        if (h->nrd == 0.0) {
            h->nrd = 1.0;
            h->flags |= B1_NRD_GIVEN;
        }
        if (h->nrs == 0.0) {
            h->nrs = 1.0;
            h->flags |= B1_NRS_GIVEN;
        }
    }
    // Writes a default only where the given bit is clear, so an explicit 0 survives. For example,
    // nrd = 0 outside an AC run stays 0 and suppresses the inner drain node, while an omitted nrd
    // becomes 1.
    auto def = [h](uint32_t bit, Real& field, Real value) {
        if (!(h->flags & bit)) field = value;
    };
    def(B1_AD_GIVEN, h->ad, 0.0);
    def(B1_AS_GIVEN, h->as, 0.0);
    def(B1_PD_GIVEN, h->pd, 0.0);
    def(B1_PS_GIVEN, h->ps, 0.0);
    def(B1_NRD_GIVEN, h->nrd, 1.0);
    def(B1_NRS_GIVEN, h->nrs, 1.0);
    def(B1_VBS_GIVEN, h->icVBS, 0.0);
    def(B1_VDS_GIVEN, h->icVDS, 0.0);
    def(B1_VGS_GIVEN, h->icVGS, 0.0);
    def(B1_L_GIVEN, h->l, 5e-6);
    def(B1_W_GIVEN, h->w, 5e-6);
    h->von = h->vdsat = 0.0;

    const int d = h->dNode(), g = h->gNode(), s = h->sNode(), b = h->bNode();
    if (m->rsh != 0.0 && h->nrd != 0.0) {
        // Number 0 means that no inner node exists yet. A repeated setup finds the number already
        // set and does not create a second node.
        if (h->dNodePrime == 0) h->dNodePrime = CKTmkVolt(ckt, h->GENname, "drain")->number;
    } else {
        // Without a resistance the inner node is the outer one. This condition has to agree with
        // B1temp, which sets the conductance to 0 when rsh * nrd is 0; otherwise an inner node
        // would be left without its link to the terminal.
        h->dNodePrime = d;
    }
    if (m->rsh != 0.0 && h->nrs != 0.0) {
        if (h->sNodePrime == 0) h->sNodePrime = CKTmkVolt(ckt, h->GENname, "source")->number;
    } else {
        h->sNodePrime = s;
    }
    // Both primed nodes must have their final numbers here, because the element pointers are bound
    // to matrix positions by number.
    BindMosElements(matrix, h, d, g, s, b, h->dNodePrime, h->sNodePrime);
    h->groundStamps =
        MosGroundStamps(h, spGetElement(matrix, 0, 0), g, b, h->dNodePrime, h->sNodePrime);
}

namespace {

sBSIMjunction Junction(const sBSIMmodel* m, Real area, Real perimeter) {
    sBSIMjunction j;
    j.cz = m->cj * area;
    j.czsw = m->cjsw * perimeter;
    j.pbcz = m->pb * j.cz;
    j.pbswczsw = m->pbsw * j.czsw;
    j.czsum = j.cz + j.czsw;
    // The charge coefficient is half the capacitance coefficient below, as integrating a term
    // linear in voltage gives v * v / 2. With cz 2, mj 0.5, pb 0.8 and no sidewall, qforward is
    // 0.625 and cforward is 1.25.
    j.qforward = j.cz * m->mj * 0.5 / m->pb + j.czsw * m->mjsw * 0.5 / m->pbsw;
    j.cforward = j.cz * m->mj / m->pb + j.czsw * m->mjsw / m->pbsw;
    return j;
}

}  // namespace

void BSIMloadGeometry(const sBSIMmodel* m, sBSIMinstance* h) {
    sBSIMgeometry& g = h->geo;
    // The floor keeps the saturation current, and so the conductance gD derived from it, above
    // zero even when the area or js is 0.
    g.isD = std::max<Real>(h->ad * m->js, 1e-15);
    g.isS = std::max<Real>(h->as * m->js, 1e-15);
    g.gD = g.isD / kBSIMvt;
    g.gS = g.isS / kBSIMvt;
    // B1acLoad works out the same three overlaps for itself, from the drawn width and the
    // effective length, so a change here must be made there too.
    g.GS = m->cgso * h->w;
    g.GD = m->cgdo * h->w;
    g.GB = m->cgbo * (h->l - m->dl * 1e-6);
    g.source = Junction(m, h->as, h->ps);
    g.drain = Junction(m, h->ad, h->pd);
    // The geometry has just been rewritten, so whatever crit holds must no longer count as
    // current.
    h->crit.valid = false;
}

// Returns false after reporting the first size that is not positive; weff is not written when the
// length fails. With l = 1e-6 and dl = 1.2 the length comes to -0.2e-6 and is refused.
bool BSIMeffectiveSize(const sBSIMmodel* m, const sBSIMinstance* h, Real* leff, Real* weff) {
    *leff = h->l - m->dl * 1e-6;
    // Written as a negated comparison so that a NaN is refused too.
    if (!(*leff > 0.0)) {
        SpiceError("MOSFET %s, model %s: Effective channel length <= 0", Cap(h->GENname),
                   m->GENmodName);
        return false;
    }
    *weff = h->w - m->dw * 1e-6;
    if (!(*weff > 0.0)) {
        SpiceError("MOSFET %s, model %s: Effective channel width <= 0", Cap(h->GENname),
                   m->GENmodName);
        return false;
    }
    return true;
}

void B1setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    for (auto* m = static_cast<sBSIM1model*>(models); m;
         m = static_cast<sBSIM1model*>(m->GENnextModel)) {
        // Looks at the given bit, which nmos and pmos both set, and falls back to 1, the sign used
        // by the terminal current queries.
        if (!m->has(B1M_TYPE)) m->type = 1;
        for (auto* h = static_cast<sBSIMinstance*>(m->GENinstances); h;
             h = static_cast<sBSIMinstance*>(h->GENnextInstance))
            BSIMsetupInstance(matrix, m, h, ckt, numStates, false);
    }
}

// Needs the lengths, widths and squares that B1setup has defaulted. Each error return ends the
// whole pass, so later models and instances keep their previous values.
void B1temp(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sBSIM1model*>(models); m;
         m = static_cast<sBSIM1model*>(m->GENnextModel)) {
        // The devices run at the circuit's temperature.
        if (m->GENinstances &&
            DEVrefuseAbsoluteZero(m->GENinstances->GENname, ckt->CKTtemp, "BSIM1", m->GENmodName))
            return;
        // Raised in the model itself, and before BSIMloadGeometry, whose junction terms divide by
        // both potentials.
        if (m->pb < 0.1) m->pb = 0.1;
        if (m->pbsw < 0.1) m->pbsw = 0.1;
        // Without an oxide (tox absent or 0) the capacitance would be infinite and the device
        // dead: the run stops naming the model, as BSIM2's does.
        if (!(m->tox > 0.0)) {
            SpiceError("MOSFET model %s: Oxide thickness tox <= 0", m->GENmodName);
            return;
        }
        m->Cox = 3.453e-13 / (m->tox * 1.0e-4);
        m->invVdd = Real(1.0) / m->vdd;
        m->invVdd2 = Real(1.0) / (m->vdd * m->vdd);
        for (auto* h = static_cast<sBSIM1instance*>(m->GENinstances); h;
             h = static_cast<sBSIM1instance*>(h->GENnextInstance)) {
            Real leff, weff;
            // Must pass before anything below divides by the effective length or width.
            if (!BSIMeffectiveSize(m, h, &leff, &weff)) return;
            BSIMloadGeometry(m, h);
            h->GDoverlapCap = m->cgdo * weff;
            h->GSoverlapCap = m->cgso * weff;
            h->GBoverlapCap = m->cgbo * h->l;
            // Here l is scaled up to the unit of dl: l = 5e-6 and dl = 1 give 1 / (5 - 1) = 0.25.
            h->invLeff = Real(1.0) / (h->l * 1e6 - m->dl);
            h->wlCox = m->Cox * (h->l - m->dl * 1e-6) * (h->w - m->dw * 1e-6) * 1e4;
            const Real rd = m->rsh * h->nrd, rs = m->rsh * h->nrs;
            // A conductance of 0 stands for no resistor, which avoids dividing by zero and matches
            // the shared node chosen in setup.
            h->drainConductance = rd != 0.0 ? 1.0 / rd : 0.0;
            h->sourceConductance = rs != 0.0 ? 1.0 / rs : 0.0;

            const Real L = leff * 1e6, W = weff * 1e6;
            // L and W are in the unit of dl and dw. With p 1, lp 2, wp 4, L 4 and W 8 the result
            // is 1 + 0.5 + 0.5 = 2.
            auto bin = [L, W](Real p, Real lp, Real wp) { return p + lp / L + wp / W; };
            sBSIM1binned& p = h->p;
            p.vfb = bin(m->vfb, m->lvfb, m->wvfb);
            p.phi = bin(m->phi, m->lphi, m->wphi);
            p.k1 = bin(m->k1, m->lk1, m->wk1);
            p.k2 = bin(m->k2, m->lk2, m->wk2);
            p.eta = bin(m->eta, m->leta, m->weta);
            p.x2e = bin(m->x2e, m->lx2e, m->wx2e);
            p.x3e = bin(m->x3e, m->lx3e, m->wx3e);
            // Taken as it stands, since muz has no length or width coefficient in the model table.
            p.betaZero = m->muz;
            p.betaZeroB = bin(m->x2mz, m->lx2mz, m->wx2mz);
            p.betaVdd = bin(m->mus, m->lmus, m->wmus);
            p.betaVddB = bin(m->x2ms, m->lx2ms, m->wx2ms);
            p.betaVddD = bin(m->x3ms, m->lx3ms, m->wx3ms);
            p.u0 = bin(m->u0, m->lu0, m->wu0);
            p.x2u0 = bin(m->x2u0, m->lx2u0, m->wx2u0);
            p.u1 = bin(m->u1, m->lu1, m->wu1);
            p.x2u1 = bin(m->x2u1, m->lx2u1, m->wx2u1);
            p.x3u1 = bin(m->x3u1, m->lx3u1, m->wx3u1);
            p.n0 = bin(m->n0, m->ln0, m->wn0);
            p.nb = bin(m->nb, m->lnb, m->wnb);
            p.nd = bin(m->nd, m->lnd, m->wnd);
            // The limits apply to the binned values and must precede the threshold below, which
            // takes the square root of phi.
            if (p.phi < 0.1) p.phi = 0.1;
            if (p.k1 < 0.0) p.k1 = 0.0;
            if (p.k2 < 0.0) p.k2 = 0.0;
            // With vfb -0.8, phi 0.64, k1 0.5 and k2 0.1 this gives -0.8 + 0.64 + 0.4 - 0.064 =
            // 0.176. It also replaces the 0 that setup left in von.
            h->vt0 = p.vfb + p.phi + p.k1 * std::sqrt(p.phi) - p.k2 * p.phi;
            h->von = h->vt0;
            // The beta terms are scaled after binning, so the factor covers the length and width
            // corrections as well. W / L has no unit; W 8 and L 4 double Cox.
            const Real coxWoverL = m->Cox * W / L;
            p.betaZero *= coxWoverL;
            p.betaZeroB *= coxWoverL;
            p.betaVdd *= coxWoverL;
            p.betaVddB *= coxWoverL;
            // Unlike the other four, this one is also held at 0 or above.
            p.betaVddD = std::max<Real>(p.betaVddD * coxWoverL, 0.0);
        }
    }
}

}  // namespace SPICE_NS

// BSIM2 setup (model defaults, the series resistances an AC or noise run needs, the shared
// instance setup) and the temperature pass, which makes one size-dependent record per drawn
// length and width of a model.
#include "spice/precision.h"

#include "spice/dev/bsim2/b2defs.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spiceerror.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace SPICE_NS {

namespace {

// The binned parameters: the model's value with its length and width sensitivities, and the
// field of the size-dependent record it fills.
struct sBinned {
    Real sBSIM2model::*p;
    Real sBSIM2model::*lp;
    Real sBSIM2model::*wp;
    Real sBSIM2sizeDep::*out;
};

#define B2_BIN(x) {&sBSIM2model::x, &sBSIM2model::l##x, &sBSIM2model::w##x, &sBSIM2sizeDep::x}
constexpr sBinned kBinned[] = {
    B2_BIN(vfb),  B2_BIN(phi),  B2_BIN(k1),   B2_BIN(k2),   B2_BIN(eta0),   B2_BIN(etab),
    B2_BIN(mu0b), B2_BIN(mus0), B2_BIN(musb), B2_BIN(mu20), B2_BIN(mu2b),   B2_BIN(mu2g),
    B2_BIN(mu30), B2_BIN(mu3b), B2_BIN(mu3g), B2_BIN(mu40), B2_BIN(mu4b),   B2_BIN(mu4g),
    B2_BIN(ua0),  B2_BIN(uab),  B2_BIN(ub0),  B2_BIN(ubb),  B2_BIN(u10),    B2_BIN(u1b),
    B2_BIN(u1d),  B2_BIN(n0),   B2_BIN(nb),   B2_BIN(nd),   B2_BIN(vof0),   B2_BIN(vofb),
    B2_BIN(vofd), B2_BIN(ai0),  B2_BIN(aib),  B2_BIN(bi0),  B2_BIN(bib),    B2_BIN(vghigh),
    B2_BIN(vglow),
};
#undef B2_BIN
static_assert(std::size(kBinned) == 37);

// The gain factors: scaled by Cox Weff / Leff once binned.
constexpr Real sBSIM2sizeDep::*kGains[] = {
    &sBSIM2sizeDep::mu0,  &sBSIM2sizeDep::mu0b, &sBSIM2sizeDep::mus0, &sBSIM2sizeDep::musb,
    &sBSIM2sizeDep::mu30, &sBSIM2sizeDep::mu3b, &sBSIM2sizeDep::mu3g, &sBSIM2sizeDep::mu40,
    &sBSIM2sizeDep::mu4b, &sBSIM2sizeDep::mu4g,
};

void FreeSizeDeps(sBSIM2model* m) {
    for (sBSIM2sizeDep* r = m->sizeDeps; r;) {
        sBSIM2sizeDep* next = r->next;
        delete r;
        r = next;
    }
    m->sizeDeps = nullptr;
}

// Fills the record of one drawn size; false (after the message) when the geometry or the
// binned surface potential leaves the equations undefined.
bool FillSizeDep(const sBSIM2model* m, const sBSIM2instance* h, sBSIM2sizeDep* r) {
    Real leff, weff;
    if (!BSIMeffectiveSize(m, h, &leff, &weff)) return false;
    r->w = h->w;
    r->l = h->l;
    const Real L = leff * 1e6, W = weff * 1e6;  // µm
    for (const sBinned& b : kBinned) r->*b.out = m->*b.p + m->*b.lp / L + m->*b.wp / W;
    if (!(r->phi > 0.0) || !std::isfinite(double(r->phi))) {
        SpiceError("MOSFET %s, model %s: Surface potential phi <= 0", Cap(h->GENname),
                   m->GENmodName);
        return false;
    }
    r->mu0 = m->mu0;
    r->mus0 = std::max<Real>(r->mus0, 1.01 * m->mu0);
    // The gain at vds = vdd may not fall below the one at vds = 0 over the substrate range.
    const Real room = r->mus0 - m->mu0 - r->mu0b * m->vbb;
    if (m->vbb != 0.0 && -(m->vbb * r->musb) > room) r->musb = -room / m->vbb;
    const Real coxWoverL = m->Cox * weff / leff;
    for (Real sBSIM2sizeDep::*g : kGains) r->*g *= coxWoverL;
    if (r->n0 < 0.0) r->n0 = 0.0;
    r->coxWL = m->Cox * leff * weff * 1e4;
    r->oneThirdCoxWL = r->coxWL / 3.0;
    r->twoThirdCoxWL = 2.0 * r->oneThirdCoxWL;
    r->gsOverlapCap = m->cgso * weff;
    r->gdOverlapCap = m->cgdo * weff;
    r->gbOverlapCap = m->cgbo * leff;
    r->sqrtPhi = std::sqrt(r->phi);
    r->phis3 = r->sqrtPhi * r->phi;
    r->betaVddSlope = r->musb - r->mu0b - m->vdd * (r->mu3b - m->vdd * r->mu4b);
    r->vt0 = r->vfb + r->phi + r->k1 * r->sqrtPhi - r->k2 * r->phi;
    r->cubicDelta = B2cubicDelta(r->vghigh, r->vglow);
    return true;
}

}  // namespace

void B2setup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    // An AC or noise run gives every instance series resistances, through which the complex
    // terminal currents are measured.
    const bool acRun = !(ckt->CKTflags & CKTF_NOACHACK) && ckt->CKTanalysisCmd &&
                       NeedAChack(ckt->CKTanalysisCmd) != 0;
    for (auto* m = static_cast<sBSIM2model*>(models); m;
         m = static_cast<sBSIM2model*>(m->GENnextModel)) {
        if (acRun && m->rsh == 0.0) {
            m->rsh = 0.001;
            m->given |= B2M_RSH;
        }
        if (!m->has(B1M_TYPE)) m->type = 1;
        auto def = [m](uint64_t bit, Real& field, Real value) {
            if (!m->has(bit)) field = value;
        };
        def(B2M_VFB, m->vfb, -1.0);
        def(B2M_PHI, m->phi, 0.75);
        def(B2M_K1, m->k1, 0.8);
        def(B2M_MU0, m->mu0, 400.0);
        def(B2M_MUS0, m->mus0, 500.0);
        def(B2M_MU20, m->mu20, 1.5);
        def(B2M_MU30, m->mu30, 10.0);
        def(B2M_UA0, m->ua0, 0.2);
        def(B2M_U10, m->u10, 0.1);
        def(B2M_N0, m->n0, 1.4);
        def(B2M_NB, m->nb, 0.5);
        def(B2M_VOF0, m->vof0, 1.8);
        def(B2M_VGHIGH, m->vghigh, 0.2);
        def(B2M_VGLOW, m->vglow, -0.15);
        def(B2M_TOX, m->tox, 0.03);
        def(B2M_TEMP, m->temp, 27.0);
        def(B2M_VDD, m->vdd, 5.0);
        def(B2M_VGG, m->vgg, 5.0);
        // The substrate bias range reaches down to 2 vbb: its default is a reverse bias.
        def(B2M_VBB, m->vbb, -5.0);
        def(B2M_WDF, m->wdf, 10.0);
        for (auto* h = static_cast<sBSIMinstance*>(m->GENinstances); h;
             h = static_cast<sBSIMinstance*>(h->GENnextInstance))
            BSIMsetupInstance(matrix, m, h, ckt, numStates, acRun);
    }
}

void B2temp(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sBSIM2model*>(models); m;
         m = static_cast<sBSIM2model*>(m->GENnextModel)) {
        // The devices run at the circuit's temperature.
        if (m->GENinstances &&
            DEVrefuseAbsoluteZero(m->GENinstances->GENname, ckt->CKTtemp, "BSIM2", m->GENmodName))
            return;
        if (m->pb < 0.1) m->pb = 0.1;
        if (m->pbsw < 0.1) m->pbsw = 0.1;
        if (!(m->tox > 0.0)) {
            SpiceError("MOSFET model %s: Oxide thickness tox <= 0", m->GENmodName);
            return;
        }
        m->Cox = 3.453e-13 / (m->tox * 1.0e-4);
        m->vdd2 = 2.0 * m->vdd;
        m->vgg2 = 2.0 * m->vgg;
        m->vbb2 = 2.0 * m->vbb;
        m->Vtm = 8.625e-5 * (m->temp + 273.0);
        m->invVtm = Real(1.0) / m->Vtm;
        if (!(m->Vtm > 0.0)) {
            SpiceError("MOSFET model %s: Temperature temp <= -273", m->GENmodName);
            return;
        }
        FreeSizeDeps(m);
        sBSIM2sizeDep** tail = &m->sizeDeps;
        for (auto* h = static_cast<sBSIM2instance*>(m->GENinstances); h;
             h = static_cast<sBSIM2instance*>(h->GENnextInstance)) {
            const sBSIM2sizeDep* found = nullptr;
            for (const sBSIM2sizeDep* r = m->sizeDeps; r && !found; r = r->next)
                if (r->l == h->l && r->w == h->w) found = r;
            if (!found) {
                auto* r = new sBSIM2sizeDep{};
                *tail = r;
                tail = &r->next;
                if (!FillSizeDep(m, h, r)) return;
                found = r;
            }
            h->sp = found;
            BSIMloadGeometry(m, h);
            const Real rd = m->rsh * h->nrd, rs = m->rsh * h->nrs;
            h->drainConductance = rd != 0.0 ? 1.0 / rd : 0.0;
            h->sourceConductance = rs != 0.0 ? 1.0 / rs : 0.0;
            h->vt0 = found->vt0;
            h->von = found->vt0;
        }
    }
}

void B2destroy(sGENmodel** models) {
    if (!models) return;
    for (auto* m = static_cast<sBSIM2model*>(*models); m;
         m = static_cast<sBSIM2model*>(m->GENnextModel))
        FreeSizeDeps(m);
    B1destroy(models);
}

}  // namespace SPICE_NS

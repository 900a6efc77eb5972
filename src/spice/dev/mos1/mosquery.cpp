// Outputs of the MOSFET levels 1 to 3: terminal currents and voltages, the columns of the
// shared "MOSFET Transistors" table, initial conditions, destroy and the off-clearing.
#include "spice/precision.h"

#include "spice/ckt/opprint.h"
#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/mos1/mosdefs.h"
#include "spice/dev/mos1/moscurrent.h"
#include "spice/dev/mos1/mosoppoint.h"

#include <utility>

#if CORVENA_EXTENDED
// The double build's Meyer capacitances, which the extended table uses.
namespace normal {
void DEVqmeyer(double vgs, double vgd, double von, double vdsat, double* capgs, double* capgd,
               double* capgb, double phi, double cox);
}  // namespace normal
#endif

namespace SPICE_NS {

namespace {

const sMOSinstance* As(const sGENinstance* i) { return static_cast<const sMOSinstance*>(i); }

// The circuit's models of one of the three kinds, or null when another descriptor serves the
// type (tests may stand one in).
sMOSmodel* Models(const sCKTcircuit* ckt, int type, const sDeviceInfo* info) {
    if (!ckt || DEVices[type] != info) return nullptr;
    return static_cast<sMOSmodel*>(ckt->CKThead[type]);
}

bool ClearOff(sCKTcircuit* ckt, int type, const sDeviceInfo* info) {
    bool any = false;
    for (sMOSmodel* m = Models(ckt, type, info); m; m = static_cast<sMOSmodel*>(m->GENnextModel))
        for (auto* h = static_cast<sMOSinstance*>(m->GENinstances); h;
             h = static_cast<sMOSinstance*>(h->GENnextInstance)) {
            if (h->MOSgiven & MOS_OFF) any = true;
            h->MOSgiven &= ~MOS_OFF;
        }
    return any;
}

// Half the Meyer capacitances for the table. The table is built for the double-precision
// printer: the extended build calls the double build's Meyer function with its arguments
// rounded to double.
void TableMeyer(double vgs, double vgd, double von, double vdsat, double phi, double cox,
                double* cgs, double* cgd, double* cgb) {
#if CORVENA_EXTENDED
    normal::DEVqmeyer(vgs, vgd, von, vdsat, cgs, cgd, cgb, phi, cox);
#else
    DEVqmeyer(vgs, vgd, von, vdsat, cgs, cgd, cgb, phi, cox);
#endif
}

void DumpColumns(sCKTcircuit* ckt, int type, const sDeviceInfo* info) {
    MOSopPointBegin(ckt, type);
    const Real* x = ckt->CKTrhs;
    const Real* s0 = ckt->CKTstates[0];
    for (sMOSmodel* m = Models(ckt, type, info); m; m = static_cast<sMOSmodel*>(m->GENnextModel))
        for (auto* h = static_cast<sMOSinstance*>(m->GENinstances); h;
             h = static_cast<sMOSinstance*>(h->GENnextInstance)) {
            // Level 3 rounds the multiplicity to double before it forms the products.
            const bool level3 = m->MOSlevel == 3;
            const Real k = level3 ? Real(double(h->m)) : h->m;
            const double t = double(m->MOStype);
            const Real vgs = x[h->gNodeTerm()] - x[h->sNode()];
            const Real vds = x[h->dNode()] - x[h->sNode()];
            const Real vbs = x[h->bNodeTerm()] - x[h->sNode()];
            double cgs = 0.0, cgd = 0.0, cgb = 0.0;
            if (k != 0.0) {
                // The gate-drain voltage, the type products and the Meyer call in double.
                const double gs = double(vgs), ds = double(vds);
                double a = t * gs, b = t * (gs - ds);
                if (h->mode < 1) std::swap(a, b);
                TableMeyer(a, b, t * double(h->von), t * double(h->vdsat), double(h->phiT),
                           double(h->coxWL), &cgs, &cgd, &cgb);
                if (h->mode < 1) std::swap(cgs, cgd);
            }
            // The Meyer factor 2 m: in double for level 3, in the build's precision for
            // levels 1 and 2.
            auto meyer = [&](double c) {
                return level3 ? Real(2.0 * double(k) * c) : 2.0 * k * Real(c);
            };
            const bool on = k != 0.0;
            const Real capbd = on ? s0[h->GENstate + MOScapbd] : 0.0;
            const Real capbs = on ? s0[h->GENstate + MOScapbs] : 0.0;
            sMOSopPointColumn c{h->GENname, m->GENmodName,
                                {MOSport_id(ckt, h), vgs, vds, vbs, h->von, h->vdsat, k * h->gm,
                                 k * h->gds, k * h->gmbs, k * capbd, k * capbs, k * h->cgsoW,
                                 k * h->cgdoW, k * h->cgboL, meyer(cgs), meyer(cgd),
                                 meyer(cgb)}};
            MOSopPointColumn(c);
        }
    MOSopPointEnd(ckt, type);
}

}  // namespace

namespace {

[[gnu::always_inline]] inline Real Ig(sCKTcircuit* ckt, const sMOSinstance* h,
                                      const Real* x) {
    if (h->m == 0.0) return 0.0;
    const auto* m = static_cast<const sMOSmodel*>(h->GENmodPtr);
    // The extended levels 1 and 2 also report no gate current in an operating point or a DC
    // sweep.
    if constexpr (Build::kExtended)
        if ((ckt->CKTcurrentAnalysis & (1 | 2)) && m->MOSlevel != 3) return 0.0;
    if ((ckt->CKTcurrentAnalysis & 8) && (ckt->CKTmode & MODETRANOP)) return 0.0;
    if (h->gNode() != h->gNodeTerm())
        return h->m * h->gateConductance * (x[h->gNodeTerm()] - x[h->gNode()]);
    return m->MOStype * h->m * ckt->CKTstates[0][h->GENstate + MOSiqg];
}

// The source current: through the source resistance where there is one, else what the other
// three terminals carry, their sum ib + id + ig (which others() forms) negated.
template <class Others>
[[gnu::always_inline]] inline Real IsOf(const sMOSinstance* h, const Real* x, Others others) {
    if (h->m == 0.0) return 0.0;
    if (h->sNodePrime() != h->sNode())
        return h->m * h->sourceConductance * (x[h->sNode()] - x[h->sNodePrime()]);
    return -others();
}

[[gnu::always_inline]] inline Real Is(sCKTcircuit* ckt, const sMOSinstance* h,
                                      const Real* x) {
    return IsOf(h, x, [&] {
        return MOSbulkCurrentInline(ckt, h, x) + MOSdrainCurrentInline(ckt, h, x) +
               Ig(ckt, h, x);
    });
}

}  // namespace

Real MOS_vds(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhsOld[As(i)->dNode()] - ckt->CKTrhsOld[As(i)->sNode()];
}
Real MOS_vgs(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhsOld[As(i)->gNodeTerm()] - ckt->CKTrhsOld[As(i)->sNode()];
}
Real MOS_vbs(sCKTcircuit* ckt, sGENinstance* i) {
    return ckt->CKTrhsOld[As(i)->bNodeTerm()] - ckt->CKTrhsOld[As(i)->sNode()];
}

Real MOS_id(sCKTcircuit* ckt, sGENinstance* i) {
    return MOSdrainCurrentOn(ckt, As(i), ckt->CKTrhsOld);
}
Real MOS_ib(sCKTcircuit* ckt, sGENinstance* i) {
    return MOSbulkCurrentOn(ckt, As(i), ckt->CKTrhsOld);
}
Real MOS_ig(sCKTcircuit* ckt, sGENinstance* i) { return Ig(ckt, As(i), ckt->CKTrhsOld); }
Real MOS_is(sCKTcircuit* ckt, sGENinstance* i) { return Is(ckt, As(i), ckt->CKTrhsOld); }

// The output columns: each current formed in place.
Real MOSport_id(sCKTcircuit* ckt, sGENinstance* i) {
    return MOSdrainCurrentInline(ckt, As(i), ckt->CKTrhs);
}
Real MOSport_ib(sCKTcircuit* ckt, sGENinstance* i) {
    return MOSbulkCurrentInline(ckt, As(i), ckt->CKTrhs);
}
Real MOSport_ig(sCKTcircuit* ckt, sGENinstance* i) { return Ig(ckt, As(i), ckt->CKTrhs); }
Real MOSport_is(sCKTcircuit* ckt, sGENinstance* i) { return Is(ckt, As(i), ckt->CKTrhs); }

void MOSportCurrents(sCKTcircuit* ckt, sGENinstance* i, Real* out) {
    const sMOSinstance* h = As(i);
    const Real* x = ckt->CKTrhs;
    const Real id = MOSdrainCurrentInline(ckt, h, x), ig = Ig(ckt, h, x);
    const Real ib = MOSbulkCurrentInline(ckt, h, x);
    out[0] = id;
    out[1] = ig;
    out[2] = ib;
    out[3] = IsOf(h, x, [&] { return ib + id + ig; });
}

void MOSgetic(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* x = ckt->CKTrhs;
    for (auto* m = static_cast<sMOSmodel*>(models); m;
         m = static_cast<sMOSmodel*>(m->GENnextModel))
        for (auto* h = static_cast<sMOSinstance*>(m->GENinstances); h;
             h = static_cast<sMOSinstance*>(h->GENnextInstance)) {
            if (h->m == 0.0) continue;
            if (!(h->MOSgiven & MOS_ICVBS_GIVEN)) h->icvbs = x[h->bNode()] - x[h->sNode()];
            if (!(h->MOSgiven & MOS_ICVDS_GIVEN)) h->icvds = x[h->dNode()] - x[h->sNode()];
            if (!(h->MOSgiven & MOS_ICVGS_GIVEN)) h->icvgs = x[h->gNode()] - x[h->sNode()];
        }
}

void MOSdestroy(sGENmodel** models) { DEVdestroyModels(models, 4); }

bool MOS1clearOffDirective(sCKTcircuit* ckt) { return ClearOff(ckt, DEV_MOS1, &MOS1info); }
bool MOS2clearOffDirective(sCKTcircuit* ckt) { return ClearOff(ckt, DEV_MOS2, &MOS2info); }
bool MOS3clearOffDirective(sCKTcircuit* ckt) { return ClearOff(ckt, DEV_MOS3, &MOS3info); }

void DumpMOS1opPoint(sCKTcircuit* ckt) { DumpColumns(ckt, DEV_MOS1, &MOS1info); }
void DumpMOS2opPoint(sCKTcircuit* ckt) { DumpColumns(ckt, DEV_MOS2, &MOS2info); }
void DumpMOS3opPoint(sCKTcircuit* ckt) { DumpColumns(ckt, DEV_MOS3, &MOS3info); }

}  // namespace SPICE_NS

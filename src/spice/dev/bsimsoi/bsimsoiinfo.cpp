// The BSIM-SOI device descriptor and registration, and its columns of the shared MOSFET
// operating-point table.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/bsimsoi/bsimsoieval.h"
#include "spice/dev/mos1/mosoppoint.h"

namespace SPICE_NS {

// The source entry of ports has no voltage, since the other three voltages are taken from the
// source; power therefore pairs only the drain, gate and body currents with a voltage.
constinit sDeviceInfo B3SOIinfo = {
    .terminals = 4,
    .numInstanceParms = kSOInumInstanceParms,
    .instanceParms = B3SOIpTable,
    .numModelParms = kSOInumModelParms,
    .modelParms = B3SOImPTable,
    .nonlinear = B3SOInonlinear,
    .param = B3SOIparam,
    .mParam = B3SOImParam,
    .load = B3SOIload,
    .setup = B3SOIsetup,
    .temp = B3SOItemp,
    .trunc = B3SOItrunc,
    .acLoad = B3SOIacLoad,
    .accept = B3SOIaccept,
    .destroy = B3SOIdestroy,
    .getic = B3SOIgetic,
    .convTest = B3SOIconvTest,
    .noise = B3SOInoise,
    .currentSense = {{B3SOI_id, "Id(%s)"}, {B3SOI_ig, "Ig(%s)"}, {B3SOI_ib, "Ib(%s)"},
                     {B3SOI_is, "Is(%s)"}},
    .ports = {{B3SOI_id, nullptr, "Id(%s)", B3SOI_vds, "Vds(%s)"},
              {B3SOI_ig, nullptr, "Ig(%s)", B3SOI_vgs, "Vgs(%s)"},
              {B3SOI_ib, nullptr, "Ib(%s)", B3SOI_vbs, "Vbs(%s)"},
              {B3SOI_is, nullptr, "Is(%s)", nullptr, ""}},
    .power = {{B3SOI_id, B3SOI_vds}, {B3SOI_ig, B3SOI_vgs}, {B3SOI_ib, B3SOI_vbs}},
    .instanceSize = int(sizeof(sB3SOIinstance)),
    .modelSize = int(sizeof(sB3SOImodel)),
};

// Relies on an earlier load under INITSMSIG, which fills acC; that load writes zeros there when
// debugMod is negative, so the capacitances taken from it then read zero.
void DumpB3SOIopPoint(sCKTcircuit* ckt) {
    MOSopPointBegin(ckt, DEV_B3SOI);
    const Real* x = ckt->CKTrhsOld;
    for (sGENmodel* gm = ckt->CKThead[DEV_B3SOI]; gm; gm = gm->GENnextModel) {
        const auto* m = static_cast<const sB3SOImodel*>(gm);
        for (sGENinstance* gi = gm->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* h = static_cast<sB3SOIinstance*>(gi);
            // These are the outer drain and source nodes, not the primed ones the load evaluates
            // at, so the printed voltages include the drops across the series resistances.
            const Real vs = x[h->sNode()];
            // Capacitances from the small-signal store, against the gate and body rows.
            auto C = [h](int r, int k) { return -h->acC[r][k]; };
            // The values are matched by position, so their order must stay that of the table's
            // rows. Node voltages keep their circuit sign, so vth and vdsat are multiplied by type
            // to agree: a stored 0.4 with type -1 shows as -0.4. C negates because raising one
            // node's voltage normally lowers the charge on another: an acC entry of -2e-15 shows
            // as 2e-15.
            sMOSopPointColumn c{h->GENname, m->GENmodName,
                                {B3SOI_id(ckt, h), x[h->gNode] - vs, x[h->dNode()] - vs,
                                 x[h->bNode()] - vs, m->type * h->vth, m->type * h->vdsat, h->gm,
                                 h->gds, h->gmbs, C(kSOIb, kSOIdp), C(kSOIb, kSOIsp), h->cgso,
                                 h->cgdo, h->pParam ? h->pParam->cgeo : 0.0, C(kSOIg, kSOIsp),
                                 C(kSOIg, kSOIdp), C(kSOIg, kSOIb)}};
            MOSopPointColumn(c);
        }
    }
    // Begin and End run even when the model list is empty.
    MOSopPointEnd(ckt, DEV_B3SOI);
}

// Cards of seven terminals count every one as a connection.
constinit const sDEVfamily B3SOIfamily = {
    .name = "B3SOI",
    .letters = "M",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "MOSFET",
    .info = &B3SOIinfo,
    .countedTerminals = 7,
    .searchedTerminals = 7,
    .clearOffDirective = B3SOIclearOffDirective,
    .dumpOpPoint = DumpB3SOIopPoint,
};

}  // namespace SPICE_NS

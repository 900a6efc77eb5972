// The level-1 MOSFET's device descriptor and registration.
#include "spice/precision.h"

#include "spice/dev/mos1/mosinfo.h"
#include "spice/inp/inp2.h"

namespace SPICE_NS {

constinit sDeviceInfo MOS1info = MOSdeviceInfo(MOS1pTable.data(), kMOS1numModParms,
                                                MOS1mPTable.data(), MOS1param, MOS1mParam,
                                                MOS1load);

constinit const sDEVfamily MOS1family = [] {
    sDEVfamily family = MOSfamily("Mos1", &MOS1info, MOS1clearOffDirective, DumpMOS1opPoint);
    // The first family of the M letter that is built parses every M card.
    family.parse = [](sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode*) {
        return INP2M(ckt, tab, card);
    };
    return family;
}();

}  // namespace SPICE_NS

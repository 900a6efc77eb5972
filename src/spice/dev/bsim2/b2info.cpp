// BSIM2's device descriptor and registration: the instance table and every operation after the
// evaluation are those BSIM1 and BSIM2 share.
#include "spice/precision.h"

#include "spice/ckt/devfamily.h"
#include "spice/dev/bsim2/b2defs.h"

namespace SPICE_NS {

// The drain and source ports carry the AC currents through the series resistances.
sDeviceInfo B2info = BSIMdescriptor(kB2numModParms, B2mPTable.data(), B2mParam, B2load, B2setup,
                                    B2temp, B2destroy, B2_cplxId, B2_cplxIs,
                                    int(sizeof(sBSIM2instance)), int(sizeof(sBSIM2model)));

// M cards are parsed by the level-1 MOSFET's parser, which serves every MOSFET kind.
const sDEVfamily B2family = {
    .name = "BSIM2",
    .letters = "M",
    .terminals = 4,
    .load = kDEVloadThreaded,
    .cardNoun = "MOSFET",
    .info = &B2info,
    .clearOffDirective = BSIM2clearOffDirective,
};

}  // namespace SPICE_NS

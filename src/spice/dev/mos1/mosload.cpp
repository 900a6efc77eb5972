// The load of the MOSFET levels 1, 2 and 3 on every load thread: branch voltages by the
// circuit mode, limiting, the bulk junctions, the level's drain current, the junction and
// Yang-Chatterjee charges, integration and the stamps. The level-1 drain current is here, and
// the level-3 one is inlined from its header.
#include "spice/precision.h"

#include "foundation/cpufeatures.h"
#include "spice/dev/devsup/mosdepletion.h"
#include "spice/dev/mos1/moscharge.h"
#include "spice/dev/mos1/mosdefs.h"
#include "spice/dev/mos3/mos3current.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devlimit.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/ni/nicharge.h"
#include "spice/shared/run/threadcounts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SPICE_NS {

namespace {

// The pass, once as the build compiles it and once in the VEX encoding (mospass.inc).
namespace plain {
#include "spice/dev/mos1/mospass.inc"
}  // namespace plain

#if CORVENA_MOS_VEX
#pragma GCC push_options
#pragma GCC target("avx2")
namespace vex {
#include "spice/dev/mos1/mospass.inc"
}  // namespace vex
#pragma GCC pop_options
#endif

}  // namespace

#if CORVENA_MOS_VEX
bool MOSvexLoad = ProcessorHasAvx2();
#endif

void MOS1drainCurrent(const sMOSmodel* m, sMOSinstance* h, Real vgs, Real vds, Real vbs,
                      Real vtj, sMOSdrain* o) {
    plain::Mos1Drain(m, h, vgs, vds, vbs, vtj, o);
}

void MOS1load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
#if CORVENA_MOS_VEX
    if (MOSvexLoad) return vex::LoadAll<1, vex::Mos1Drain>(models, ckt, ts);
#endif
    plain::LoadAll<1, plain::Mos1Drain>(models, ckt, ts);
}
void MOS2load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
#if CORVENA_MOS_VEX
    if (MOSvexLoad) return vex::LoadAll<2, MOS2drainCurrentVex>(models, ckt, ts);
#endif
    plain::LoadAll<2, MOS2drainCurrent>(models, ckt, ts);
}
void MOS3load(sGENmodel* models, sCKTcircuit* ckt, sQZthreadState* ts) {
#if CORVENA_MOS_VEX
    if (MOSvexLoad) return vex::LoadAll<3, vex::Mos3Drain>(models, ckt, ts);
#endif
    plain::LoadAll<3, plain::Mos3Drain>(models, ckt, ts);
}

}  // namespace SPICE_NS

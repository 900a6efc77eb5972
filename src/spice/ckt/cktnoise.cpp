// The device loop of the noise analysis: names, per-frequency densities and the plot point.
#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/noisean.h"
#include "spice/fte/outplot.h"
#include "spice/shared/log/spiceerror.h"

#include <cmath>
#include <cstdlib>

namespace SPICE_NS {

void CKTnoise(sCKTcircuit* ckt, int mode, sNdata* data) {
    if (!data) return;
    if (mode == 3) {
        if (data->plot) EndPlot(data->plot);
        data->plot = nullptr;
        std::free(data->namelist);
        std::free(data->outpVector);
        data->namelist = nullptr;
        data->outpVector = nullptr;
        data->numNames = 0;
        return;
    }
    if (mode != 1 && mode != 2) return;

    // Output density summed over every source of this call, V^2/Hz.
    Real total = 0.0;
    for (int type = 0; type < DEVmaxnum; type++)
        if (ckt->CKThead[type] && DEVices[type] && DEVices[type]->noise)
            DEVices[type]->noise(mode, ckt->CKThead[type], ckt, data, &total);

    if (mode == 1) {
        NOISEaddSourceName(data, IFnewUid(nullptr, "onoise", 32, nullptr));
        NOISEaddSourceName(data, IFnewUid(nullptr, "inoise", 32, nullptr));
        std::free(data->outpVector);
        data->outpVector =
            static_cast<Real*>(std::calloc(size_t(data->numNames > 0 ? data->numNames : 1),
                                           sizeof(Real)));
        if (!data->outpVector) SpiceError("Out of memory for the noise analysis.");
        return;
    }

    // A family that wrote fewer values than it named leaves its slots at 0; the two totals
    // always take the last two places so that they stay under their own names.
    if (!data->outpVector || data->numNames < 2) return;
    data->outNumber = data->numNames - 2;
    data->outpVector[data->outNumber++] = std::sqrt(total);
    data->outpVector[data->outNumber++] = std::sqrt(total * data->GainSqInv);
    if (data->plot) {
        uIFvalue values;
        values.v.numValue = data->outNumber;
        values.v.vec.rVec = data->outpVector;
        UpdatePlot(data->plot, data->freq, &values);
    }
}

}  // namespace SPICE_NS

// The matrix elements of a four-terminal MOSFET with internal drain and source nodes, looked
// up once at setup; shared by the families whose instances name them alike.
#pragma once

#include "spice/precision.h"
#include "spice/sparse/spmatrix.h"

namespace SPICE_NS {

template <class Instance>
void BindMosElements(MatrixFrame* matrix, Instance* h, int d, int g, int s, int b, int dp,
                     int sp) {
    auto el = [&](int r, int c) { return spGetElement(matrix, r, c); };
    h->DdPtr = el(d, d);
    h->GgPtr = el(g, g);
    h->SsPtr = el(s, s);
    h->BbPtr = el(b, b);
    h->DPdpPtr = el(dp, dp);
    h->SPspPtr = el(sp, sp);
    h->DdpPtr = el(d, dp);
    h->GbPtr = el(g, b);
    h->GdpPtr = el(g, dp);
    h->GspPtr = el(g, sp);
    h->SspPtr = el(s, sp);
    h->BdpPtr = el(b, dp);
    h->BspPtr = el(b, sp);
    h->DPspPtr = el(dp, sp);
    h->DPdPtr = el(dp, d);
    h->BgPtr = el(b, g);
    h->DPgPtr = el(dp, g);
    h->SPgPtr = el(sp, g);
    h->SPsPtr = el(sp, s);
    h->DPbPtr = el(dp, b);
    h->SPbPtr = el(sp, b);
    h->SPdpPtr = el(sp, dp);
}

}  // namespace SPICE_NS

// Stand-in for a deck operation that the deck assembly provides.
//
// Weak: the deck assembly's own definition replaces it at link time. Until that lands the
// parameter substitution still honours a .softstart card.
#include "spice/precision.h"

#include "spice/fte/param.h"

#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "spice/shared/reader/card.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {

// The factor is the engineering number right after the keyword ".softstart" (ten
// characters); without such a card it keeps its value.
__attribute__((weak)) void FindSoftStart(sCard* first) {
    for (sCard* card = first; card; card = card->nextcard) {
        const char* text = card->line;
        if (text && text[0] == '.' && ciprefix(".softstart", text)) {
            SoftStartFactor = EngAtof(text + 10);
            return;
        }
    }
}

}  // namespace SPICE_NS

// Fuzz target: the behavioral expression parser (the expression trees of B sources, flux and
// charge expressions and Laplace transfer functions) on one expression, over a table with a
// few nodes. The first byte chooses between an expression and a transfer function.
#include "spice/precision.h"

#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/inptables.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace SPICE_NS;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const signed char laplace = (data[0] & 1) ? 1 : 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (char& c : text)
        if (c == '\0') c = ' ';

    sINPtables* tab = INPtabInit(16);
    sCKTnode nodes[4] = {};
    const char* names[4] = {"a", "b", "c", "1"};
    for (int i = 0; i < 4; ++i) {
        nodes[i].name = copy(names[i]);
        nodes[i].number = i + 1;
        char* name = copy(names[i]);
        sCKTnode* node = &nodes[i];
        INPmkTerm(&name, tab, &node);
    }
    ArmJmpBuf();
    try {
        sINPparseTree* tree = nullptr;
        const char* line = text.c_str();
        INPgetTree(&line, &tree, nullptr, tab, "b1", laplace);
    } catch (const SpiceUnwind&) {
    }
    ClearJmpBuf();
    DestroyParseTreeData();
    FreeTrash();
    INPtabEnd(tab);
    for (sCKTnode& n : nodes) std::free(n.name);
    return 0;
}

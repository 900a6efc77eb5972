/*
 * Answers small questions about names and parts for the rest of the model: which stored string
 * stands for a net, whether a name is ground, which SPICE letter a part gets. The ground test
 * depends on the VRK511 mode and two global settings, and the net lookup goes through it, so a
 * change there alters both.
 */
#include "schematic/netinfo.h"

#include <cstring>

#include "foundation/miscutil.h"
#include "schematic/attributes.h"
#include "schematic/symlib.h"

namespace {
const char kGroundName[] = "0";
}

const char* FindNetName(sSchematic* sch, const char* name) {
    if (!name || !sch) return nullptr;
    if (IsDatumGround(name)) return kGroundName;
    for (uint32_t i = 0; i < sch->nNetNames; ++i)
        if (sch->netName[i] && std::strcmp(sch->netName[i], name) == 0) return sch->netName[i];
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (std::strcmp(sch->flag[i].name, name) == 0) return sch->flag[i].name;
    return nullptr;
}

bool Registry_GNDTo0 = true;
bool Registry_XGNDXto0 = false;

void Check511Registry() {
    Registry_GNDTo0 = true;
    Registry_XGNDXto0 = false;
}

// "0" always; "gnd" in any case outside the predecessor-compatible mode, and in it when the
// setting says so; there, with the wider setting, any name that contains "gnd".
bool IsDatumGround(const char* name) {
    if (!name) return false;
    if (std::strcmp(name, "0") == 0) return true;
    if (!VRK511) return cieq(name, "GND");
    if (Registry_GNDTo0 && cieq(name, "GND")) return true;
    // The prefix test is repeated from each position, so AGND1 matches at its second letter.
    if (Registry_XGNDXto0)
        for (const char* p = name; *p; ++p)
            if (ciprefix("gnd", p)) return true;
    return false;
}


char GetSpiceType(const sComp* comp) {
    const sSymbol* sym = ComponentSymbol(comp);
    if (!sym || !sym->nPins || SymbolIsAJumper(comp)) return 0;
    const char c = GetPrefix(comp)[0];
    // An empty prefix yields its terminating 0, the same result as for a part without pins.
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool IsNativeCorvena(const sComp* comp) {
    const sSymbol* sym = ComponentSymbol(comp);
    return sym && VRKsymbolPath[0] && ciprefix(VRKsymbolPath, sym->name);
}

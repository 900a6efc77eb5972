// Where a sheet sits in a hierarchy: the mangling of its local net and component names into
// the hierarchical names the simulator writes, the ports that carry the parent's nets, the
// pin-name table of subcircuit instances, and the block symbol generated from a sheet's
// port labels.
#pragma once

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/miscutil.h"

#include "schematic/records.h"

struct SheetPlace {
    std::string topHierarchyDir;  // directory files of the hierarchy are resolved against
    std::string topSchematic;     // the top-level sheet's path; empty for a top-level sheet
    std::string instanceName;     // the block instance shown; " " when the block has no name
    std::string mangle;           // the parent's own prefix; empty below a top-level sheet
    std::string symbolPath;       // the block's symbol file
    bool IamTopSchematic() const { return topSchematic.empty(); }
};

// Records the place of a sub-sheet and gives the sheet one port per pin of the block's
// symbol, carrying the parent's net at that pin (mangled by the parent when given).
void SetParentInfo(SheetPlace& place, sSchematic* sch, const char* topPath, const char* topDir,
                   const sComp* comp, const char* mangle, const SheetPlace* parent,
                   const sSchematic* parentSheet, const char* instance);
// The prefix of this sheet for its own children.
std::string Mangle(const SheetPlace& place);
std::string MangleComponentName(const SheetPlace& place, const char* name);
// A local net as the simulator names it; null for null.
const char* MangleNetName(const SheetPlace& place, const sSchematic* sch, const char* net,
                          std::string& buffer);
bool MightMatchBusBit(const char* port, const char* net);
// The symbol's pins differ from the sheet's ports (count, or a name at the same position).
bool PortsChanged(const sSchematic* sch, const sSymbol* sym);
// The instance name, then the name of the pin of each SPICE order 1..highest ("" for gaps).
std::vector<std::string> SubcktPinNameTable(const sComp* comp);

// The text of a block symbol with one pin per port-typed label (inputs left, outputs and
// bidirectional ports right); false with the message shown when there is none.
bool BlockSymbolText(const sSchematic* sch, std::string* text);
// Writes that symbol to path; false after a message.
bool WriteBlockSymbol(const sSchematic* sch, const char* path);

// Renames the pin currents of one subcircuit instance in a waveform data set after the pins
// of its symbol: with the instance's back-annotation line listing the subcircuit's ports in
// order, the first variable not yet relabelled that is shown as Ix(instance:port) becomes
// Ix(instance:pin) with the lookup name instance:pin in lower case. The table is the one of
// SubcktPinNameTable. Works on any data set with the waveform viewer's fields.
template <class DataSet>
void DoAnnotateSubcktPinNames(DataSet* data, const std::vector<std::string>& table) {
    if (!data || table.empty() || table[0].empty()) return;
    const char* info = data->FindBackAnnoInfo(table[0].c_str());
    if (!info) return;
    const std::string prefix = "Ix(" + table[0] + ":";
    std::string fields(info);
    const char* cursor = fields.c_str();
    for (size_t k = 1; k < table.size(); ++k) {
        const std::string field = GetField(&cursor);
        if (table[k].empty() || data->m_nVars < 2) continue;
        const std::string shown = prefix + field + ")";
        for (uint32_t v = 1; v < data->m_nVars; ++v) {
            auto& var = data->m_vars[v];
            if (var.annotated || !var.displayName || !cieq(var.displayName, shown.c_str())) continue;
            std::free(var.displayName);
            var.displayName = copy((prefix + table[k] + ")").c_str());
            std::string lookup = table[0] + ":" + table[k];
            for (char& c : lookup) c = char(std::tolower(static_cast<unsigned char>(c)));
            std::free(var.lookupName);
            var.lookupName = copy(lookup.c_str());
            var.annotated = 1;
            break;
        }
    }
}

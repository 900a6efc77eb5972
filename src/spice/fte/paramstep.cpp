/*
 * Keeps one self-contained parameter table per step. SaveGlobalParamTable measures the source
 * table up to its null name, copies its strings and argument blocks, adds the temperature entry
 * and appends the result to a growing global array. Nothing in a copy points back into the source,
 * so the source may change or be freed between steps. AnnihilateParamTable releases one copy;
 * DestroyGlobalParamTables releases them all along with the array.
 */
#include "spice/precision.h"

#include "spice/fte/paramstep.h"

#include "foundation/miscutil.h"

#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

sParamTable** TheGlobalParamTable = nullptr;
int NglobalParamTables = 0;
int NmaxglobalParamTables = 0;

namespace {

char* CopyOrNull(const char* text) { return text ? copy(text) : nullptr; }

// The argument names of a .func in a fresh block, with a fresh array of count + 1 pointers
// into it (the last null); args[0] is the block, so a .func without arguments has none.
char** CopyArgs(char** args, int count) {
    if (!args || count < 0) return nullptr;
    char** out = static_cast<char**>(tmalloc(sizeof(char*) * static_cast<size_t>(count + 1)));
    if (count == 0) return out;
    // Names "a" and "bc" need 2 + 3 = 5 bytes; a null name still takes one byte, as an empty
    // string.
    size_t bytes = 0;
    for (int i = 0; i < count; i++) bytes += (args[i] ? strlen(args[i]) : 0) + 1;
    char* at = static_cast<char*>(tmalloc(bytes));
    for (int i = 0; i < count; i++) {
        const char* name = args[i] ? args[i] : "";
        size_t n = strlen(name) + 1;
        memcpy(at, name, n);
        out[i] = at;
        at += n;
    }
    return out;
}

}  // namespace

void SaveGlobalParamTable(sParamTable* table, Real temperature) {
    int entries = 0;
    if (table)
        while (table[entries].name) entries++;
    // the copied entries, "temp", the ending entry
    auto* saved = static_cast<sParamTable*>(
        tmalloc(sizeof(sParamTable) * static_cast<size_t>(entries + 2)));
    for (int i = 0; i < entries; i++) {
        const sParamTable& from = table[i];
        sParamTable& to = saved[i];
        to.name = CopyOrNull(from.name);
        to.text = CopyOrNull(from.text);
        to.value = from.value;
        to.nargs = from.nargs;
        to.args = from.nargs != -1 ? CopyArgs(from.args, from.nargs) : nullptr;
    }
    saved[entries].name = copy("temp");
    saved[entries].text = nullptr;
    saved[entries].value = temperature;
    saved[entries].nargs = -1;
    saved[entries].args = nullptr;
    saved[entries + 1] = sParamTable{nullptr, nullptr, 0.0, -1, nullptr};

    // Room is made before the append: the 17th copy finds 16 of 16 slots used and doubles the
    // capacity to 32.
    if (NglobalParamTables >= NmaxglobalParamTables) {
        int capacity = NmaxglobalParamTables ? NmaxglobalParamTables * 2 : 16;
        TheGlobalParamTable = static_cast<sParamTable**>(
            trealloc(TheGlobalParamTable, sizeof(sParamTable*) * static_cast<size_t>(capacity)));
        NmaxglobalParamTables = capacity;
    }
    TheGlobalParamTable[NglobalParamTables++] = saved;
}

void AnnihilateParamTable(sParamTable* table) {
    if (!table) return;
    for (int i = 0; table[i].name; i++) {
        free(table[i].name);
        free(table[i].text);
        if (table[i].args) {
            // Only args[0] is a heap block of its own; the later pointers lie inside it. It is
            // read from args, so it must be freed first.
            free(table[i].args[0]);  // the block of all names
            free(table[i].args);
        }
    }
    free(table);
}

void DestroyGlobalParamTables() {
    for (int i = 0; i < NglobalParamTables; i++) AnnihilateParamTable(TheGlobalParamTable[i]);
    free(TheGlobalParamTable);
    // With pointer and capacity cleared, a later save starts again with 16 slots.
    TheGlobalParamTable = nullptr;
    NglobalParamTables = 0;
    NmaxglobalParamTables = 0;
}

}  // namespace SPICE_NS

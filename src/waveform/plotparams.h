// The user parameters and functions that plot expressions may name, and the results of
// .meas statements that they may use as constants.
#pragma once

#include <cstdint>

// One entry of a plot-expression parameter table: a plain array of entries ended by an entry
// whose name is null. The same layout as the netlist's table, plus the imaginary part that
// the complex compiler keeps and the unit of a resolved parameter.
//
// A .param entry has nargs -1 and is resolved exactly when its text is null. A .func entry
// keeps its body in text; its args (when it has any) is an array of nargs names ended by
// null, all pointing into one block (args[0] is that block).
struct sPlotParam {
    char* name;
    char* text;
    double value;
    double value2;  // imaginary part of a complex value (0 from the table builder)
    int32_t nargs;
    char** args;
    char unit[32];  // reduced unit of a resolved parameter, when units were wanted
};

// The result of a .meas statement as the compilers see it: named results may be used as
// constants in later expressions. Statements without a name are skipped.
struct sMeasValue {
    const char* name;
    bool evaluated;
    double value[2];  // real and imaginary part
};

// Builds a table from the texts of .param cards and .func cards (each the whole card,
// keyword included); null when there are no definitions. Faults are returned in *error as a
// new message (the caller frees it) and give a null table.
sPlotParam* BuildPlotParamTable(const char* const* paramCards, int nParam,
                                const char* const* funcCards, int nFunc, char** error);
// Frees a table made by BuildPlotParamTable, with every text it owns. Null is accepted.
void DestroyPlotParamTable(sPlotParam* table);

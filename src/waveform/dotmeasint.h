// What the .meas evaluation and its event search share: compiles of statement expressions
// against the data set, with the statements' results and the run's parameter table.
#pragma once

#include <vector>

#include "waveform/dotmeas.h"
#include "waveform/plotparams.h"

class CRealExpression;
class CCplxExpression;
struct sParseNode;

// The statements' latest results as the compilers see them: a statement counts as
// evaluated once it is done for the current run.
struct MeasResults {
    MeasResults(const sDotMeasureCmd* statements, int count);
    const sMeasValue* Data() const { return values.empty() ? nullptr : values.data(); }
    int Count() const { return int(values.size()); }
    std::vector<sMeasValue> values;
};

// Sets the wanted bit of every column the tree reads.
void MarkColumnsWanted(const sParseNode* root, CRawSimDataSet* data);

// Compiles text (false for an empty text or a compile error, whose message is dropped). The
// real form also loads every column the expression reads (false when that fails).
bool CompileMeasReal(CRealExpression& e, const char* text, CRawSimDataSet* data, bool quadratic,
                     bool noise, const sDotMeasureCmd* statements, int count, sPlotParam* table);
bool CompileMeasCplx(CCplxExpression& e, const char* text, CRawSimDataSet* data,
                     const sDotMeasureCmd* statements, int count, sPlotParam* table);

// Whether a data set can plot an expression: the expression compiles against it.
#include <cstdlib>

#include "waveform/cplxexpr.h"
#include "waveform/rawdataset.h"
#include "waveform/realexpr.h"

bool CRawSimDataSet::IsPlotable(const char* expression) {
    if (!expression) return false;
    char* message;
    if (IsComplex()) {
        CCplxExpression compiler;
        message = compiler.Compile(expression, this, false);
    } else {
        CRealExpression compiler;
        message = compiler.Compile(expression, this, false, false, false);
    }
    if (!message) return true;
    std::free(message);
    return false;
}

// CCplxExpression: the compiler and evaluator of plot expressions over a complex data set
// (AC analysis, noise, network data). The language of CRealExpression with complex values:
// the imaginary unit i and imaginary literals (5i, 2ki), the angular frequency w or omega,
// mag ph re im conj db invdb cbrt and the group delay tg; ^ is the power; no comparisons,
// logic, conditionals, tables or functions of more than two arguments. d() differentiates
// with respect to frequency.
//
// One object per expression: Compile once, then Execute once per point. Compile returns null
// or an allocated message (free it); Execute never fails.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/dstring.h"
#include "waveform/plotexprlex.h"
#include "waveform/plotparams.h"
#include "waveform/scomplex.h"

class CRawSimDataSet;

// Kinds: 10 add, 11 subtract, 12 multiply, 13 divide, 14 power, 15 function, 16 constant,
// 17 data variable, 19 derivative of a data variable, 21 argument list, 8 equality test.
struct sCParseNode {
    uint32_t type;
    sCParseNode* left;
    sCParseNode* right;
    sComplex value;
    int32_t var;  // 0 the abscissa (frequency), -1 the angular frequency, else a variable
    int64_t step;
    uint32_t unitKind;  // 1 voltage, 2 current, 4 impedance, 8 conductance, else 0
    char unitName[32];
    uint64_t stepFirst, stepCursor, stepLast;
    const char* funcName;
    uint32_t funcCode;
    void (*func)();
    int32_t nArgs;
    int32_t depth;  // height of the subtree, bounded while building
};

class CCplxExpression {
public:
    CCplxExpression();
    ~CCplxExpression();
    CCplxExpression(const CCplxExpression&) = delete;
    CCplxExpression& operator=(const CCplxExpression&) = delete;

    char* Compile(const char* text, CRawSimDataSet* data, bool wantUnits);
    // The .meas form: named results usable as constants, params in place of the plot
    // definitions (null: the plot definitions; changed in place, not freed), no units.
    char* Compile(const char* text, CRawSimDataSet* data, const sMeasValue* meas, int nMeas,
                  sPlotParam* params);
    // The value for the point whose sComplex values start at row (variable 0 first).
    sComplex Execute(double* row);
    // The value at abscissa x between point and point + 1, linear in x.
    sComplex Execute(unsigned long point, double x);

    const sCParseNode* Root() const { return m_root; }

    DString m_units;

    struct sElement {
        uint32_t token;
        uint32_t kind;
        uint32_t index;
        int32_t index2;
        int64_t step;
        sComplex value;
        char unitName[32];
        sCParseNode* node;
        bool negate;
    };
    using sLexer = sPlotLexer;
    struct sBinding {
        const char* name;
        char* text;
    };

private:
    template <class>
    friend struct PlotExpander;
    template <class>
    friend struct PlotParser;
    using Node = sCParseNode;

    char* CompileAll(const char* text, CRawSimDataSet* data, bool wantUnits, sPlotParam* params,
                     bool ownTable);
    char* compile(const char* text);
    [[noreturn]] void Raise(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void LexError(const sLexer& L, int code);

    sElement Lex(sLexer& L);
    void LexIdentifier(sLexer& L, sElement& el);
    int LookUpVariable(const char* name, size_t length) const;
    int IsUserFunction(const char* name, size_t length) const;
    int IsUserParam(const char* name, size_t length) const;
    int IsFuncArg(const char* name, size_t length) const;
    void ResolveParams();
    char* PoolString(const char* text, size_t length);

    sCParseNode* MakeNode();
    void SetDepth(sCParseNode* n);
    sCParseNode* makepnode(const sElement& el);
    sCParseNode* mkcon(sComplex value, const char* unit);
    sCParseNode* mkvnode(int32_t var, int64_t step, bool derivative);
    sCParseNode* mkb(uint32_t op, sCParseNode* a, sCParseNode* b);
    sCParseNode* MakeUnary(uint32_t token, sCParseNode* a);
    sCParseNode* mkfcode(uint32_t code, sCParseNode* a);
    sCParseNode* mkfuncnode(int row, sCParseNode* argTree);
    sCParseNode* mkf(int row, sCParseNode* a);
    sCParseNode* mkf2(int row, sCParseNode* a, sCParseNode* b);
    bool Check(const sCParseNode* n);
    bool DoDifferentiations(sCParseNode** slot);
    sCParseNode* Differentiate(sCParseNode* n);
    std::string UnitEval(const sCParseNode* n) const;

    sComplex Eval(sCParseNode* n);
    sComplex StepValue(sCParseNode* n, bool derivative);

    sCParseNode** m_nodes = nullptr;
    uint32_t m_nNodes = 0, m_nodesCap = 0;
    bool m_wantUnits = false;
    const sMeasValue* m_meas = nullptr;
    int m_nMeas = 0;
    char** m_strings = nullptr;
    uint32_t m_nStrings = 0, m_stringsCap = 0;
    bool m_flattening = false;
    double* m_row = nullptr;
    DString m_error;
    DString m_token;
    DString m_token2;
    CRawSimDataSet* m_dataSet = nullptr;
    const char* m_scaleName = nullptr;
    uint32_t m_scaleNameLen = 0;
    const char* m_textStart = nullptr;
    sCParseNode* m_root = nullptr;
    sPlotParam* m_params = nullptr;
    sPlotParam* m_callerParams = nullptr;
    int m_nArgs = 0;
    int m_argsCap = 0;
    sBinding* m_args = nullptr;
    bool m_compiling = false;
};

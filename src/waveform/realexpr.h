// CRealExpression: the compiler and evaluator of plot expressions over a real data set
// (transient, DC sweep, operating point, transfer function, noise).
//
// An expression is made, optionally given its $ alias, compiled once, executed any number of
// times and destroyed. Compile returns null or an allocated message (free it); the offending
// text of a syntax error is marked between the bytes 0xAB and 0xBB. Execute never fails and
// never allocates: data columns are read by index, a selected step keeps its search cursor in
// its node.
//
// The language: numbers with engineering suffixes and units (10mV), V(n), V(n,m), I(x),
// device voltages and currents, network parameters, the scale by its name, named constants,
// data-set variables by name, @k step selection, the operators & | ^ < > <= >= == + - * / **
// ! and unary signs, the built-in functions (plotfuncs.h), d() and user functions and
// parameters of the plot definitions. ^ is the exclusive or; ** is the power.
//
// Each expression keeps its own lexer state and error return, and the unit algebra returns
// its texts by value, so two expressions may compile at the same time on different threads
// (the viewer on the main thread, .meas on the simulation thread). One expression is
// evaluated by one thread at a time: Execute writes step cursors and table state.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/dstring.h"
#include "waveform/plotexprlex.h"
#include "waveform/plotfuncs.h"
#include "waveform/plotparams.h"

class CRawSimDataSet;

// A tree node. Kinds: 1-14 binary operators (the token codes), 15 function call, 16 constant,
// 17 data column, 19 derivative of a data column, 21 argument pair (only while a call is
// built). Binary operators keep their operands in link[0] and link[1]; calls of a fixed arity
// keep their arguments in link[0..arity-1], calls of any arity in args.
struct sParseNode {
    uint32_t type;
    sParseNode* link[6];
    sParseNode** args;
    int32_t nargs;
    int32_t tableState;  // table evaluation: -1 below the first abscissa, 0 inside, 1 above
    double value;        // constant; a table keeps the slope of its last segment here
    uint32_t var;
    int64_t step;        // selected step, 0 for none
    uint32_t unitClass;  // column: 1 voltage, 2 current, 4 resistance, 0 other
    char unit[32];       // unit text of a constant
    uint64_t stepFirst, stepCursor, stepLast;
    const char* funcName;
    uint32_t funcCode;
    void (*func)();
    int32_t arity;  // -1 for any number
    int32_t depth;  // height of the subtree, bounded while building
};

class CRealExpression {
public:
    CRealExpression();
    ~CRealExpression();
    CRealExpression(const CRealExpression&) = delete;
    CRealExpression& operator=(const CRealExpression&) = delete;

    // quadratic: the data set's IsQuadratic(); noise: its IsNoiseAnal(); wantUnits: fill
    // m_units. User definitions come from the plot definitions server.
    char* Compile(const char* text, CRawSimDataSet* data, bool quadratic, bool noise,
                  bool wantUnits);
    // The .meas form: the named results may be used as constants, params replaces the plot
    // definitions (null: the plot definitions) and is changed in place (its parameters stay
    // resolved, its function bodies expanded), and no units are worked out.
    char* Compile(const char* text, CRawSimDataSet* data, bool quadratic, bool noise,
                  const sMeasValue* meas, int nMeas, sPlotParam* params);
    // Value at abscissa x, where x lies between the abscissas of points i and i + 1 (or equals
    // that of point i).
    double Execute(uint64_t i, double x);
    // The unit class the viewer gives a trace made from an expression: voltage.
    uint32_t Units() const { return 0x80000; }

    const char* m_alias = nullptr;  // net that $ stands for (not owned)
    DString m_units;                // reduced unit of the result after a compile with units

    // The compiled tree (null until a compile succeeds); for tests and tools.
    const sParseNode* Root() const { return m_root; }

    struct sElement {
        uint32_t token;
        uint32_t kind;
        uint32_t index;
        int32_t index2;
        int64_t step;
        double value;
        char unit[32];
        sParseNode* node;  // kind 2
        bool negate;       // kind 3: the negated voltage of index (a ground node with a reference)
    };
    using sLexer = sPlotLexer;
    struct sBinding {
        const char* name;
        char* text;
    };

private:
    char* CompileAll(const char* text, CRawSimDataSet* data, bool quadratic, bool noise,
                     bool wantUnits, sPlotParam* params, bool ownTable);
    char* compile(const char* text);
    [[noreturn]] void Raise(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void LexError(const sLexer& L, int code);

    // Lexer and names.
    sElement Lex(sLexer& L);
    void LexNumber(sLexer& L, sElement& el);
    void LexIdentifier(sLexer& L, sElement& el);
    void TakeStep(sLexer& L, sElement& el);
    int LookUpVariable(const char* name, size_t length) const;
    int LookUpVoltageIdx(const char* node, size_t length) const;
    int IsUserFunction(const char* name, size_t length) const;
    int IsUserParam(const char* name, size_t length) const;
    int IsFuncArg(const char* name, size_t length) const;

    // User parameters and functions.
    template <class>
    friend struct PlotExpander;
    template <class>
    friend struct PlotParser;
    using Node = sParseNode;
    sParseNode* MakeUnary(uint32_t token, sParseNode* operand);
    void ResolveParams();
    char* PoolString(const char* text, size_t length);

    // Parser and tree building.
    sParseNode* Parse(const char* text);
    sParseNode* MakeNode();
    sParseNode* makepnode(const sElement& el);
    sParseNode* mkcon(double value, const char* unit);
    sParseNode* mkvnode(uint32_t var, int64_t step, bool derivative);
    sParseNode* mkb(uint32_t op, sParseNode* a, sParseNode* b);
    sParseNode* mkfcode(uint32_t code, sParseNode* a);
    sParseNode* mkfuncnode(int row, sParseNode* argTree);
    sParseNode* mkf(int row, sParseNode* a);
    sParseNode* mkf2(int row, sParseNode* a, sParseNode* b);
    sParseNode* mkf3(int row, sParseNode* a, sParseNode* b, sParseNode* c);
    sParseNode* mkfn(int row, sParseNode** a, int n);
    sParseNode* mktable(int row, sParseNode* argTree);
    void SetDepth(sParseNode* n);
    bool Check(const sParseNode* n) const;

    // Differentiation.
    bool DoDifferentiations(sParseNode** slot);
    sParseNode* Differentiate(sParseNode* n);
    bool IsConst(const sParseNode* n, double v) const;

    // Units.
    std::string UnitEval(const sParseNode* n) const;
    std::string ScaleUnitText() const;

    // Evaluation.
    double Eval(sParseNode* n);
    double Interpolate(const sParseNode* n);
    double Interpolate(const sParseNode* n, uint64_t j);
    double Derivitive(const sParseNode* n);
    double Derivitive(const sParseNode* n, uint64_t j);
    uint64_t FindClosestStepDataIndx(sParseNode* n);
    double TableEval(sParseNode* n);
    double TableDerivEval(sParseNode* n);

    bool m_noise = false;
    bool m_wantUnits = false;
    bool m_quadratic = false;
    bool m_flattening = false;
    const sMeasValue* m_meas = nullptr;
    int m_nMeas = 0;
    sParseNode** m_nodes = nullptr;
    uint32_t m_nNodes = 0, m_nodesCap = 0;
    char** m_strings = nullptr;
    uint32_t m_nStrings = 0, m_stringsCap = 0;
    DString m_error;
    DString m_token;
    DString m_token2;
    CRawSimDataSet* m_data = nullptr;
    const char* m_scaleName = nullptr;
    uint32_t m_scaleNameLen = 0;
    double m_x = 0.0;
    uint64_t m_i = 0;
    const char* m_textStart = nullptr;
    sParseNode* m_root = nullptr;
    sPlotParam* m_params = nullptr;
    int m_nArgs = 0, m_argsCap = 0;
    sBinding* m_args = nullptr;
    bool m_compiling = false;  // the final parse: a user-function call is an error
};

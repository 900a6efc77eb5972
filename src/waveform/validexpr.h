// Whether a text has the form of a plot expression, without a data set and without looking
// names up: any name is an operand, any name followed by ( a call of any number of
// arguments. The netlister asks it whether an attribute value is worth writing.
#pragma once

#include <cstdint>

#include "foundation/dstring.h"
#include "waveform/plotexprlex.h"

bool ValidExpression(const char* text);

struct sVNode {
    uint32_t type;  // 1-14 binary operators, 15 call, 16 operand, 21 argument pair
    sVNode* left;
    sVNode* right;
    sVNode** args;
    int32_t nArgs;
    uint32_t funcCode;
    int32_t arity;  // -1 for any number
    const char* name;
};

class CValidExpression {
public:
    CValidExpression() = default;
    ~CValidExpression();
    CValidExpression(const CValidExpression&) = delete;
    CValidExpression& operator=(const CValidExpression&) = delete;

    // Null when the text is an expression, else the literal "error" (not to be freed).
    const char* compile(const char* text);

    struct sElement {
        uint32_t token;
        uint32_t kind;  // 0 operand, 2 subtree, 8 name followed by (
        uint32_t index;
        sVNode* node;
    };
    using sLexer = sPlotLexer;

private:
    template <class>
    friend struct PlotParser;
    using Node = sVNode;

    [[noreturn]] void Raise(const char* fmt, ...);
    sElement Lex(sLexer& L);
    sVNode* CreateNode();
    sVNode* makepnode(const sElement& el);
    sVNode* MakeUnary(uint32_t token, sVNode* a);
    sVNode* mkfuncnode(int row, sVNode* argTree);
    sVNode* mkb(uint32_t op, sVNode* a, sVNode* b);
    bool Check(const sVNode* n) const;

    sVNode** m_nodes = nullptr;
    uint32_t m_nNodes = 0, m_nodesCap = 0;
    DString m_token;
};

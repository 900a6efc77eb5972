// Cards of a state-machine block: ".mach" [tolerance], ".state", ".rule", ".output" and
// ".endmach". The block becomes one instance "Machine" of the model "Machine" when it has at
// least one output.
#include "spice/precision.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/engineering.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/dev/mach/machdefs.h"
#include "spice/inp/inp2.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/inptok.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"

namespace SPICE_NS {

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || (c >= 10 && c <= 13); }

// Needs no test for the end of the text: the terminating zero is not white, so the loop stops
// there by itself.
const char* SkipWhite(const char* p) {
    while (IsWhite(*p)) ++p;
    return p;
}

// Unlike SkipWhite, this has to test for the terminating zero, which is not white and would
// otherwise be stepped over.
const char* SkipWord(const char* p) {
    while (*p && !IsWhite(*p)) ++p;
    return p;
}

// The next token of the card, or an empty text when there is none.
std::string NextToken(const char** p) {
    // INPgetTok moves the caller's pointer past the token and hands over an allocated text, which
    // is copied into the string and freed here.
    char* token = nullptr;
    INPgetTok(p, &token, 1);
    std::string text = token ? token : "";
    std::free(token);
    return text;
}

// Works on the half-open range from begin up to but not including end; a range of nothing but
// white space gives an empty text.
std::string Trimmed(const char* begin, const char* end) {
    while (begin < end && IsWhite(*begin)) ++begin;
    while (end > begin && IsWhite(end[-1])) --end;
    return std::string(begin, end);
}

// States are kept by name because a rule may stand before the .state cards it refers to;
// CreateMachine resolves the names once all states are in place.
struct ParsedRule {
    std::string oldName, newName;
    sINPparseTree* expression;
};

struct ParsedBlock {
    std::vector<std::pair<std::string, Real>> states;
    std::vector<ParsedRule> rules;
    std::vector<sMachineOutput> outputs;
};

// Parses the expression that starts at p; null after an error.
sINPparseTree* ParseExpression(sCKTcircuit* ckt, sINPtables* tab, const char* p,
                               const char* message, const char* card) {
    // The message is used as a format for SpiceError and must hold exactly one %s, which takes the
    // card text.
    p = SkipWhite(p);
    if (!*p) {
        SpiceError(message, card);
        return nullptr;
    }
    sINPparseTree* tree = nullptr;
    INPgetTree(&p, &tree, ckt, tab, "machine", 0);
    // A tree record without a root counts as a failure too, so callers can rely on a non-null
    // result having an expression.
    if (!tree || !tree->tree) {
        SpiceError(message, card);
        return nullptr;
    }
    return tree;
}

bool ParseState(ParsedBlock& b, const char* card) {
    // Tested before the card is read, so exactly kMachineMaxEntries states are accepted and the
    // next one is refused. Rules and outputs have the same limit, each counted on its own.
    if (int(b.states.size()) >= kMachineMaxEntries) {
        SpiceError("Too many state machine states specified.\n");
        return false;
    }
    // Steps over the keyword by its length without looking at it, so the card must begin with it;
    // ParseMachine calls this only after IsStateCard has accepted the text.
    const char* p = card + std::strlen(".state");
    std::string name = NextToken(&p);
    if (name.empty()) {
        SpiceError("Missing state name in \"%s\"\n", card);
        return false;
    }
    while (*p == ' ' || *p == '=' || IsWhite(*p)) ++p;
    if (!*p) {
        SpiceError("Missing state value in \"%s\"\n", card);
        return false;
    }
    b.states.emplace_back(name, Real(EngAtof(p)));
    return true;
}

bool ParseRule(sCKTcircuit* ckt, sINPtables* tab, ParsedBlock& b, const char* card) {
    if (int(b.rules.size()) >= kMachineMaxEntries) {
        SpiceError("Too many state machine rules specified.\n");
        return false;
    }
    const char* p = card + std::strlen(".rule");
    ParsedRule rule{};
    rule.oldName = NextToken(&p);
    if (rule.oldName.empty()) {
        SpiceError("Missing old state name in \"%s\"\n", card);
        return false;
    }
    rule.newName = NextToken(&p);
    if (rule.newName.empty()) {
        SpiceError("Missing new state name in \"%s\"\n", card);
        return false;
    }
    rule.expression =
        ParseExpression(ckt, tab, p, "Bad rule expression given in \"%s\"\n", card);
    if (!rule.expression) return false;
    b.rules.push_back(std::move(rule));
    return true;
}

bool ParseOutput(sCKTcircuit* ckt, sINPtables* tab, ParsedBlock& b, const char* card) {
    if (int(b.outputs.size()) >= kMachineMaxEntries) {
        SpiceError("Too many state machine outputs specified.\n");
        return false;
    }
    const char* p = SkipWhite(card + std::strlen(".output"));
    std::string first, second;
    // Null as well for a '(' that is never closed; such a card is then read by the plain token
    // branch.
    const char* close = *p == '(' ? std::strchr(p, ')') : nullptr;
    if (close) {
        // The search ends at the ')', so a comma inside the expression that follows is not taken
        // for the node separator.
        const char* comma = static_cast<const char*>(std::memchr(p, ',', size_t(close - p)));
        bool two = false;
        if (comma)
            for (const char* q = comma + 1; q < close && !two; ++q) two = !IsWhite(*q);
        // With "(out, ref)" first is "out" and second is "ref". With "(out, )" nothing but white
        // space follows the comma, so two stays false: first is still cut at the comma and second
        // stays empty.
        first = Trimmed(p + 1, two || comma ? comma : close);
        if (two) second = Trimmed(comma + 1, close);
        p = close + 1;
    } else {
        first = NextToken(&p);
    }
    // A missing first node is turned into -1 and fails the test below, while a missing second node
    // means node 0, the ground.
    const int node = first.empty() ? -1 : FindNodeNumber(ckt, first.c_str());
    const int node2 = second.empty() ? 0 : FindNodeNumber(ckt, second.c_str());
    if (node < 0 || node2 < 0) {
        SpiceError("Bad output node names given in \"%s\"\n", card);
        return false;
    }
    while (*p == ' ' || *p == ')' || IsWhite(*p)) ++p;
    sINPparseTree* tree =
        ParseExpression(ckt, tab, p, "Bad output expression given in \"%s\"\n", card);
    if (!tree) return false;
    b.outputs.push_back(sMachineOutput{node, node2, tree, 0.0});
    return true;
}

// Makes the instance of a block with outputs.
void CreateMachine(sCKTcircuit* ckt, const ParsedBlock& b, Real timeTol) {
    sGENmodel* model =
        CKTmodCrt(ckt, DEV_MACHINE, IFnewUid(nullptr, "Machine", 8, nullptr));
    if (!model) return;
    auto* m = static_cast<sMachineInstance*>(
        CKTcrtElt(ckt, model, IFnewUid(nullptr, "Machine", 1, nullptr)));
    if (!m) return;
    m->MACHpresent() = 0;
    m->MACHtimeTol = timeTol;
    // At least one entry is allocated, since calloc of zero entries may return null. The outputs
    // below need no such care because ParseMachine calls this only for a block that has some.
    m->MACHstates = static_cast<sMachineState*>(
        std::calloc(b.states.empty() ? 1 : b.states.size(), sizeof(sMachineState)));
    // The states go in before the rules, since LookUpState searches the instance. Names are
    // duplicated because the block's strings end with ParseMachine.
    for (const auto& [name, value] : b.states) {
        sMachineState& s = m->MACHstates[m->MACHstateCount++];
        s.name = strdup(name.c_str());
        s.value = value;
    }
    m->MACHoutputs = static_cast<sMachineOutput*>(
        std::calloc(b.outputs.size(), sizeof(sMachineOutput)));
    // Copies the record with its pointer to the expression tree, not the tree itself.
    for (const sMachineOutput& out : b.outputs) m->MACHoutputs[m->MACHoutputCount++] = out;
    m->MACHrules = static_cast<sMachineRule*>(
        std::calloc(b.rules.empty() ? 1 : b.rules.size(), sizeof(sMachineRule)));
    for (const ParsedRule& r : b.rules) {
        // The entry is filled in place but counted only at the end of the loop body, so a rule
        // whose state name is not found stays outside MACHruleCount.
        sMachineRule& rule = m->MACHrules[m->MACHruleCount];
        rule.expression = r.expression;
        rule.oldState = LookUpState(m, r.oldName.c_str());
        // The name "*" may stay without a state; for any other name a null state ends the setup.
        if (r.oldName != "*" && !rule.oldState) return;
        rule.newState = LookUpState(m, r.newName.c_str());
        if (r.newName != "*" && !rule.newState) return;
        m->MACHruleCount++;
    }
    BubbleSortRules(m);
}

}  // namespace

// Collects the cards after the opening one into a local block and builds the device only at the
// end card, so states, rules and outputs may come in any order. Returns that end card, or null
// when a card fails.
sCard* ParseMachine(sCKTcircuit* ckt, sINPtables* tab, sCard* opening) {
    const char* p = SkipWhite(SkipWord(opening->line));
    // An opening card with nothing after its keyword gives a tolerance of 0.
    const Real timeTol = *p ? Real(EngAtof(p)) : Real(0.0);
    ParsedBlock block;
    for (sCard* c = opening->nextcard; c; c = c->nextcard) {
        const char* text = c->line;
        if (!text) continue;
        if (IsEndMachineCard(text)) {
            if (!block.outputs.empty()) CreateMachine(ckt, block, timeTol);
            return c;
        }
        // Stays true for a card of no known kind, which is therefore passed over without a
        // message.
        bool ok = true;
        if (IsStateCard(text))
            ok = ParseState(block, text);
        else if (IsRuleCard(text))
            ok = ParseRule(ckt, tab, block, text);
        else if (IsOutputCard(text))
            ok = ParseOutput(ckt, tab, block, text);
        // Only reached when no run is armed to take the error.
        if (!ok) return nullptr;
    }
    // The deck ended before the block was closed: no instance is made, whatever was collected.
    return nullptr;
}

}  // namespace SPICE_NS

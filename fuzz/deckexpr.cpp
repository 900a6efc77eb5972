// Fuzz target: the deck expression evaluator on one expression, with a parameter table made
// from .param and .func lines that precede it (the input up to its last line feed).
#include "spice/precision.h"

#include "spice/fte/deckexpr.h"
#include "spice/fte/param.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/reader/card.h"
#include "spice/shared/log/spicelog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace SPICE_NS;

namespace {

sCard* Cards(const std::string& text, const char* head) {
    sCard* first = nullptr;
    sCard** tail = &first;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.compare(0, std::strlen(head), head) != 0) continue;
        sCard* c = static_cast<sCard*>(std::calloc(1, sizeof(sCard)));
        c->line = strdup(line.c_str());
        *tail = c;
        tail = &c->nextcard;
    }
    return first;
}

void FreeCards(sCard* c) {
    while (c) {
        sCard* next = c->nextcard;
        std::free(c->line);
        std::free(c->error);
        std::free(c);
        c = next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text)
        if (c == '\0') c = ' ';
    const size_t cut = text.rfind('\n');
    const std::string head = cut == std::string::npos ? std::string() : text.substr(0, cut);
    const std::string expression = cut == std::string::npos ? text : text.substr(cut + 1);

    sCard* params = Cards(head, ".param");
    sCard* funcs = Cards(head, ".func");
    ArmJmpBuf();
    sParamTable* table = nullptr;
    try {
        char* error = nullptr;
        table = BuildParamTable(params, funcs, &error);
        std::free(error);
        CDeckExpr evaluator;
        evaluator.SetTable(table, 0);
        if (table) ResolveParams(table, 0x7fffffff);
        std::free(evaluator.Evaluate(expression.c_str()));
    } catch (const SpiceUnwind&) {
    }
    // As the run does: the table goes to the trash list, also after an error.
    DestroyParamTable(table);
    ClearJmpBuf();
    FreeTrash();
    FreeCards(params);
    FreeCards(funcs);
    return 0;
}

/*
 * Routes each user message through one process-wide handler pointer, which starts as the
 * standard-error writer. A collector swaps in its own handler for its lifetime and sets aside what
 * an enclosing collector had gathered, so nested collectors must be destroyed in reverse order of
 * construction.
 */
#include "schematic/messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

void StdErrHandler(const char* text) { std::fprintf(stderr, "%s\n", text); }

MessageHandler g_handler = StdErrHandler;
std::vector<std::string> g_collected;

void CollectHandler(const char* text) { g_collected.emplace_back(text); }

}  // namespace

void vMessageBox(const char* format, ...) {
    // Measured first, so that long names in a message are kept whole.
    va_list args, again;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs a copy taken beforehand.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    g_handler(text.c_str());
}

void vMessageBox1(const char* text) {
    if (text && *text) g_handler(text);
}

MessageHandler SetMessageHandler(MessageHandler handler) {
    MessageHandler old = g_handler;
    g_handler = handler ? handler : StdErrHandler;
    return old;
}

MessageCollector::MessageCollector()
    : previous_(SetMessageHandler(CollectHandler)), outer_(std::move(g_collected)) {
    g_collected.clear();
}
MessageCollector::~MessageCollector() {
    SetMessageHandler(previous_);
    // Only when the handler put back is the collecting one was there an enclosing collector whose
    // texts must return.
    g_collected = previous_ == CollectHandler ? std::move(outer_) : std::vector<std::string>{};
}
const std::vector<std::string>& MessageCollector::messages() const { return g_collected; }
void MessageCollector::clear() { g_collected.clear(); }

#include "schematic/messages.h"

#include <cstdarg>
#include <cstdio>

namespace {

void StdErrHandler(const char* text) { std::fprintf(stderr, "%s\n", text); }

MessageHandler g_handler = StdErrHandler;
std::vector<std::string> g_collected;

void CollectHandler(const char* text) { g_collected.emplace_back(text); }

}  // namespace

void vMessageBox(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    g_handler(buffer);
}

void vMessageBox1(const char* text) {
    if (text && *text) g_handler(text);
}

MessageHandler SetMessageHandler(MessageHandler handler) {
    MessageHandler old = g_handler;
    g_handler = handler ? handler : StdErrHandler;
    return old;
}

MessageCollector::MessageCollector() : previous_(SetMessageHandler(CollectHandler)) {
    g_collected.clear();
}
MessageCollector::~MessageCollector() {
    SetMessageHandler(previous_);
    g_collected.clear();
}
const std::vector<std::string>& MessageCollector::messages() const { return g_collected; }
void MessageCollector::clear() { g_collected.clear(); }

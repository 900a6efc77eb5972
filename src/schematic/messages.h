// Messages of the schematic side to the user.
//
// The schematic model reports problems at once and goes on where the format allows. The
// windowed program installs a handler that shows the text in an alert; without one the text
// goes to standard error. Tests install a handler that collects the texts.
#pragma once

#include <string>
#include <vector>

// Formats printf-style (at most 4095 characters) and hands the text to the handler.
void vMessageBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Hands a fixed text to the handler; nothing for null or an empty text.
void vMessageBox1(const char* text);

using MessageHandler = void (*)(const char* text);
// Installs a handler (null restores the standard-error default); returns the previous one.
MessageHandler SetMessageHandler(MessageHandler handler);

// Collects every message shown while it lives (for tests and batch tools); restores the
// previous handler when it goes, and an outer collector's messages with it.
class MessageCollector {
public:
    MessageCollector();
    ~MessageCollector();
    MessageCollector(const MessageCollector&) = delete;
    MessageCollector& operator=(const MessageCollector&) = delete;
    const std::vector<std::string>& messages() const;
    void clear();

private:
    MessageHandler previous_;
    std::vector<std::string> outer_;  // what an enclosing collector had collected
};

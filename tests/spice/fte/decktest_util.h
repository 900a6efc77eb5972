// Shared helpers of the deck tests: decks built from texts, the run's unwind target, and a
// log captured in a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "testpaths.h"

namespace decktest {

inline sCard* NewCard(const char* text, uint32_t line = 0) {
    sCard* c = static_cast<sCard*>(tmalloc(sizeof(sCard)));
    c->line = copy(text);
    c->linenum = line;
    return c;
}

// A deck of the texts in order, numbered from 1; the first is the title.
inline sCard* MakeDeck(const std::vector<const char*>& texts) {
    sCard* head = nullptr;
    sCard** tail = &head;
    uint32_t n = 0;
    for (const char* t : texts) {
        *tail = NewCard(t, ++n);
        tail = &(*tail)->nextcard;
    }
    return head;
}

inline std::vector<std::string> Texts(const sCard* deck) {
    std::vector<std::string> out;
    for (const sCard* c = deck; c; c = c->nextcard) out.push_back(c->line ? c->line : "<null>");
    return out;
}

// Runs f with the unwind target armed; returns the fatal message, or "" when f returned.
inline std::string Unwinds(const std::function<void()>& f) {
    SpiceErrMessage[0] = '\0';
    ArmJmpBuf();
    std::string message;
    try {
        f();
        message = "";
    } catch (const SpiceUnwind&) {
        message = SpiceErrMessage;
        if (message.empty()) message = "<empty>";
    }
    ClearJmpBuf();
    return message;
}

// Points the log at a temporary file for the life of the object.
class LogCapture {
public:
    LogCapture() : m_saved(cp_out), m_file(tmpfile()) {
        cp_out = m_file;
        StepState = 0;
    }
    ~LogCapture() {
        cp_out = m_saved;
        fclose(m_file);
    }
    std::string Text() {
        fflush(m_file);
        std::string s;
        rewind(m_file);
        int ch;
        while ((ch = fgetc(m_file)) != EOF) s += char(ch);
        return s;
    }

private:
    FILE* m_saved;
    FILE* m_file;
};

inline std::string Fixture(const char* name) {
    return std::string(testpaths::Fixtures()) + "/deck/" + name;
}

}  // namespace decktest

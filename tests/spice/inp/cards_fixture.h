// A circuit with its parser tables, registered as the current circuit, and a log to read.
#pragma once

#include "spice/precision.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>
#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/inp/inp2.h"
#include "spice/inp/inpmod.h"
#include "spice/inp/inpparm.h"
#include "spice/inp/inptables.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"

namespace SPICE_NS {
namespace cardstest {

// Gives each test a new circuit and symbol table, published through ft_curckt, and a temporary
// file that takes what the parser prints to cp_out. Deck builds linked cards, Models registers
// .model cards, and Log and Fatal turn printed text and raised errors into strings to compare.
// Much of the state involved is global, so SetUp resets the run flags and TearDown empties the
// model list and the ignored-device list and unhooks the globals before the circuit, table and
// decks are destroyed.
class CardsTest : public ::testing::Test {
protected:
    sCKTcircuit* ckt = nullptr;
    sINPtables* tab = nullptr;
    sCurrentCircuit current{};
    FILE* log = nullptr;
    std::vector<sCard*> decks;

    void SetUp() override {
        ckt = CKTinit();
        tab = INPtabInit(64);
        current.ci_ckt = ckt;
        current.ci_symtab = tab;
        ft_curckt = &current;
        log = std::tmpfile();
        cp_out = log;
        StepState = 0;
        CancelSpiceRun = 0;
        Forever = 0.0;
        DumpOpInfo = 0;
    }
    void TearDown() override {
        // Registered models point at their cards through INPmodLine, so the list is emptied while
        // the decks still exist.
        INPkillMods();
        ClearIgnoredDeviceList();
        ft_curckt = nullptr;
        cp_out = nullptr;
        SetMessageReceiver(nullptr);
        TheChartWindow = nullptr;
        CKTdestroy(ckt);
        INPtabEnd(tab);
        for (sCard* d : decks) DestroyDeck(d);
        FreeTrash();
        if (log) std::fclose(log);
    }

    // One card; owned by the fixture.
    sCard* Card(const char* text) { return Deck({text}); }
    // Cards linked in order; owned by the fixture.
    sCard* Deck(std::initializer_list<const char*> texts) {
        sCard* head = nullptr;
        // tail holds the address of the link to fill next: head for the first card, then the
        // nextcard of the card before.
        sCard** tail = &head;
        uint32_t line = 1;
        for (const char* t : texts) {
            auto* c = static_cast<sCard*>(tmalloc(sizeof(sCard)));
            c->line = copy(t);
            c->linenum = line++;
            *tail = c;
            tail = &c->nextcard;
        }
        decks.push_back(head);
        return head;
    }
    // Registers .model cards as pass 1 would (reverse card order).
    void Models(std::initializer_list<const char*> texts) {
        std::vector<sCard*> cards;
        for (const char* t : texts) cards.push_back(Card(t));
        // Each card is a deck of its own, so decks[i] follows the argument order although
        // registration runs backwards.
        for (auto it = cards.rbegin(); it != cards.rend(); ++it) INPdomodel(ckt, *it, tab);
    }
    std::string Log() {
        std::fflush(log);
        std::rewind(log);
        std::string text;
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, log)) > 0) text.append(buffer, n);
        return text;
    }
    // The fatal-error text f raises, or "<none>".
    template <typename F>
    std::string Fatal(F f) {
        SpiceErrMessage[0] = '\0';
        ArmJmpBuf();
        try {
            f();
        } catch (const SpiceUnwind&) {
            ClearJmpBuf();
            return SpiceErrMessage;
        }
        ClearJmpBuf();
        return "<none>";
    }
    std::string Error(const sCard* c) { return c->error ? c->error : ""; }
};

// An interface that answers every missing-model question with "continue".
inline LRESULT ContinueReceiver(int, WPARAM, LPARAM) { return 1; }
// INPgetMod unwinds with an empty error text on this answer.
inline LRESULT QuitReceiver(int, WPARAM, LPARAM) { return 2; }

}  // namespace cardstest
}  // namespace SPICE_NS

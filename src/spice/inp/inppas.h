// Passes 0 and 1 over a deck, before its devices are parsed.
//
// Pass 0 works on the card texts of each run step, after parameter substitution and before
// subcircuit expansion: .global nets, .aliases blocks, the spelling of "ako:", POLY sources
// and .backanno. Pass 1 runs once the circuit exists: model inheritance by text, model
// registration, duplicate instance names and .savebias requests.
#pragma once

#include "spice/precision.h"

#include <cstdint>

struct sCard;

namespace SPICE_NS {

struct sCKTcircuit;
struct sINPtables;

// One .savebias request, kept in the circuit's counted array (CKTsaveBias).
struct sSaveBiasCmd {
    char* fileName;   // absolute, or made absolute against the netlist's directory; owned
    int32_t analysis; // 0 any, 2 DC sweep, 3 operating point, 4 transient
    int32_t step;     // the .step run to save
    Real temperature; // K
    Real nextTime;    // s: transient time of the next save; advanced by period with repeat
    Real dc1, dc2, dc3;  // sweep values of the first, second and third DC sweep
    Real period;      // s: the time given (the repeat period)
    uint16_t flags;   // kSaveBias... bits
};

enum : uint16_t {
    kSaveBiasNoSubckt = 0x1,
    kSaveBiasRepeat = 0x2,
    kSaveBiasInternal = 0x4,
    kSaveBiasWritten = 0x8,  // set by the analysis once saved
    kSaveBiasStepGiven = 0x10,
    kSaveBiasTempGiven = 0x20,
    kSaveBiasTimeGiven = 0x40,
    kSaveBiasDc1Given = 0x80,
    kSaveBiasDc2Given = 0x100,
    kSaveBiasDc3Given = 0x200,
};

// The model type keywords whose .step sweeps are model-parameter sweeps; position + 1 is the
// number ModelNameEnumeration gives. Both are defined with the .step record (ckt/step.cpp).
constexpr int kNumModelNames = 25;
extern const char* const ModelNames[kNumModelNames];
// 1-based position of the word in ModelNames; 0 when absent.
int ModelNameEnumeration(const char* word);

// Pass 0 from the first card after the title.
void INPpas0(sCard* firstCard);
// Empties the global nets, comments out every .global card and adds its nets.
void GlobalNetPass(sCard* firstCard);
// Pass 1 over the whole deck, title first.
void INPpas1(sCKTcircuit* ckt, sCard* deck, sINPtables* tab);

// Resolves "ako:" models by text and moves every .model card before the deck's last card.
void FlattenAKOs(sCard* deck);
// Unlinks the .model cards after the title; returns them in reverse deck order.
sCard* RemoveModelCards(sCard* deck);
// The text after the name of the card of that name (its type and parameters), or null.
const char* FindBaseModel(sCard* models, const char* name);
// The base text of an "ako:" card, or null when the card is no AKO card or its base is
// missing.
const char* AKObase(sCard* models, const char* cardText);
// 1-based ModelNames position of the text's first token; 0 when it is none.
int DeviceType(const char* text);

// '[' -> '(' and ']' -> ')' in place.
void FixSquareBraces(char* text);
// Appends a copy of the request (with its own copy of the file name) when it names a file.
void AddSaveBiasCmd(sCKTcircuit* ckt, sSaveBiasCmd* cmd);
// The first character that is not white space is one of "0123456789+-.".
bool AnotherTemp(const char* text);
// ".end" in any case, ended by the end of the text, a blank or a tab.
bool IsDotEndCard(const char* text);

}  // namespace SPICE_NS

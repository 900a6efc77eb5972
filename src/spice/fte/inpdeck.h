// Deck assembly and hand-over: reading the netlist into the main deck and its side decks,
// the per-step deck operations that depend on the solver, and handing a step's expanded deck
// to the parser (inp_dodeck).
#pragma once

#include "spice/precision.h"

#include <cstdio>

#include "spice/shared/deck/decktext.h"

struct sCard;
struct sWordlist;

namespace SPICE_NS {

// Reads the netlist (with its includes and libraries), lower-cases every card after the
// title, applies the card rewrites and cuts the .param, .func, .nodealias and .step cards out
// into side decks (null when empty; a side deck lists its cards last one first, and several
// .step cards are merged into one). Returns the main deck, or null when the file holds no
// card. A reader error raises SpiceError with the reader's text.
sCard* InputDeck(FILE* stream, const char* path, sCard** paramDeck, sCard** funcDeck,
                 sCard** aliasDeck, sCard** stepDeck);

// Rewrites the .dc cards from this one on that sweep a parameter (.dc param ...) or a model
// parameter (.dc npn ...) into .step cards, each followed by a new ".op" card.
void DCtoSTEP(sCard* first);

// SoftStartFactor from the first .softstart card from this one on; unchanged without one.
void FindSoftStart(sCard* first);

// Inserts '=' between a numeric option keyword and its value (".options reltol 1e-4" becomes
// ".options reltol=1e-4"); in place.
void SupplyMissingEqualSigns(char* text);

// Makes ft_curckt for the step (taking ownership of the deck, the title text, the command
// list and the options deck), sets the default MOSFET L and W from defl/defw, parses the
// deck (if_inpdeck), logs the cards' parse errors and applies the .options cards. The path
// is not used.
void inp_dodeck(sCard* deck, char* title, sWordlist* commands, sCard* options,
                const char* path);

}  // namespace SPICE_NS

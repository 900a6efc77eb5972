// One card of a netlist deck.
//
// A deck is a singly linked list of cards in reading order with the title card at its head.
// Whoever holds the head owns the deck; DestroyDeck frees it card by card.
#pragma once

#include <cstdint>

struct sCard {
    // Sequence number of the card in the deck as read: 1 for the first card of a file, empty
    // lines not counted, included cards numbered on from the including deck. Generated cards
    // may carry (uint32_t)-1.
    uint32_t linenum;
    // Set on the cards of a file opened through a .lib line (or from inside such a file).
    uint8_t fromLib;
    // The card's text (owned, heap).
    char* line;
    // Complaints of the parsers about this card (owned, heap), or null.
    char* error;
    sCard* nextcard;
};

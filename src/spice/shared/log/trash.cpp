// The trash list of a step, and the destroyers of decks and option variables.
#include "spice/shared/log/spicelog.h"

#include "foundation/miscutil.h"

#include <cstdlib>
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/reader/card.h"

#include <algorithm>
#include <functional>

void** Trash = nullptr;
int Ntrash = 0;
int MaxTrashSize = 0;

void* AddTrash(void* p) {
    if (!p) return p;
    Ntrash++;
    if (Ntrash >= MaxTrashSize) {
        MaxTrashSize = MaxTrashSize ? 2 * MaxTrashSize : 64;
        Trash = static_cast<void**>(trealloc(Trash, size_t(MaxTrashSize) * sizeof(void*)));
    }
    Trash[Ntrash - 1] = p;
    return p;
}

void AddTrash(void* p, void* q) {
    AddTrash(p);
    AddTrash(q);
}

void AddTrash(void* p, void* q, void* r) {
    AddTrash(p);
    AddTrash(q);
    AddTrash(r);
}

void FreeTrash() {
    if (Ntrash > 0) {
        // Sorted by address, a pointer registered several times sits in one run: free it once.
        std::sort(Trash, Trash + Ntrash, std::less<void*>());
        for (int i = 0; i < Ntrash; i++) {
            if (i == 0 || Trash[i] != Trash[i - 1]) free(Trash[i]);
        }
    }
    free(Trash);
    Trash = nullptr;
    Ntrash = 0;
    MaxTrashSize = 0;
}

void FreeTrashItem(void* p) {
    if (!p || Ntrash == 0) return;
    // One pass that keeps the order of the other entries.
    void** end = std::remove(Trash, Trash + Ntrash, p);
    bool found = end != Trash + Ntrash;
    Ntrash = int(end - Trash);
    if (found) free(p);
}

void DestroyDeck(sCard* deck) {
    while (deck) {
        sCard* next = deck->nextcard;
        free(deck->line);
        free(deck->error);
        free(deck);
        deck = next;
    }
}

void DestroyVars(variable* v) {
    while (v) {
        variable* next = v->va_next;
        free(v->va_name);
        if (v->va_type == CP_LIST) {
            DestroyVars(v->va_vlist);
        } else if (v->va_type == CP_STRING) {
            free(v->va_string);
        }
        free(v);
        v = next;
    }
}

// The undo history of a schematic view: whole, independent copies of the sheet, one taken
// before every committed edit. Objects still being placed (uflags bit 4) are stripped from
// every stored copy, so a restore never brings back a half-placed object. Stored copies are
// never handed out: each restore copies again, so one entry can be restored any number of
// times.
//
// Slots: historySize + 3, of which historySize + 1 are used; at most historySize states can
// be undone, the oldest going first.
#pragma once

#include <cstdint>
#include <vector>

#include "schematic/records.h"

// The number of undo steps a schematic view keeps.
constexpr int kSchHistorySize = 500;

// What the last history operation was.
enum : uint32_t { kHistoryEdit = 0, kHistoryUndo = 1, kHistoryRedo = 2 };

class SchHistory {
public:
    explicit SchHistory(int historySize = kSchHistorySize);
    ~SchHistory();
    SchHistory(const SchHistory&) = delete;
    SchHistory& operator=(const SchHistory&) = delete;

    // Records the sheet in its state before an edit; drops the redo tail.
    void SnapShot(sSchematic* live);
    bool CanUndo() const { return m_histIdx != 0; }
    bool CanRedo() const;
    // One step back or forward: the live record is refilled in place (its identity, its
    // port list and its file path stay). False, with nothing changed, when there is no step.
    bool Undo(sSchematic* live);
    bool Redo(sSchematic* live);

    uint32_t UndoState() const { return m_undoState; }
    int32_t Index() const { return m_histIdx; }
    int32_t MaxSize() const { return m_historyMaxSize; }
    // Stored states (the present one kept for redo included).
    int32_t Stored() const;

private:
    void DropTail();
    void Store(sSchematic* live, int32_t slot);
    static void Restore(sSchematic* live, sSchematic* entry);

    std::vector<sSchematic*> m_history;  // historySize + 3 slots, null when empty
    int32_t m_historyMaxSize;            // historySize + 1
    int32_t m_histIdx = 0;
    uint32_t m_undoState = kHistoryEdit;
};

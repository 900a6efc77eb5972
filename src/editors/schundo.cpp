#include "editors/schundo.h"

#include <algorithm>
#include <cstdlib>

#include "schematic/connectivity.h"

SchHistory::SchHistory(int historySize)
    : m_history(size_t(std::max(historySize, 1)) + 3, nullptr),
      m_historyMaxSize(std::max(historySize, 1) + 1) {}

SchHistory::~SchHistory() {
    for (sSchematic*& s : m_history) {
        DestroySchematic(s, false);
        s = nullptr;
    }
}

bool SchHistory::CanRedo() const {
    return m_histIdx < m_historyMaxSize - 1 && m_history[size_t(m_histIdx)] &&
           m_history[size_t(m_histIdx) + 1];
}

int32_t SchHistory::Stored() const {
    return int32_t(std::count_if(m_history.begin(), m_history.end(),
                                 [](const sSchematic* s) { return s != nullptr; }));
}

// Destroys the entries from the current position up to the first empty one and clears
// every slot from there on.
void SchHistory::DropTail() {
    for (size_t i = size_t(m_histIdx); i < m_history.size(); ++i) {
        if (!m_history[i]) break;
        DestroySchematic(m_history[i], false);
        m_history[i] = nullptr;
    }
    std::fill(m_history.begin() + m_histIdx, m_history.end(), nullptr);
}

void SchHistory::Store(sSchematic* live, int32_t slot) {
    sSchematic* copy = CloneSchematic(live);
    DeleteByMask(copy, kFloating);
    // The port list stays the live sheet's; a stored copy must not keep a pointer to it.
    copy->nPorts = 0;
    copy->port = nullptr;
    m_history[size_t(slot)] = copy;
}

void SchHistory::SnapShot(sSchematic* live) {
    if (!live) return;
    m_undoState = kHistoryEdit;
    DropTail();
    Store(live, m_histIdx++);
    if (m_histIdx >= m_historyMaxSize) {
        DestroySchematic(m_history[0], false);
        std::move(m_history.begin() + 1, m_history.end(), m_history.begin());
        m_history.back() = nullptr;
        m_histIdx = m_historyMaxSize - 1;
        m_history[size_t(m_histIdx)] = nullptr;
    }
}

// Refills the live record with a fresh copy of the entry. The live record keeps its
// identity (the document and every other holder keep their pointer), its port list (a
// sub-sheet's place in the hierarchy is not an edit) and its file path (an undo after Save
// As must not point the sheet back at the old file).
void SchHistory::Restore(sSchematic* live, sSchematic* entry) {
    sSchematic* fresh = CloneSchematic(entry);
    char* path = live->path;
    live->path = nullptr;
    const uint32_t nPorts = live->nPorts;
    sPort* port = live->port;
    DestroySchematicMembers(live);
    std::free(fresh->path);
    *live = *fresh;
    live->path = path;
    live->nPorts = nPorts;
    live->port = port;
    std::free(fresh);
}

bool SchHistory::Undo(sSchematic* live) {
    if (!live || m_histIdx == 0) return false;
    if (m_undoState == kHistoryEdit) {
        // Keep the present state once, so that redo can come back to it.
        DropTail();
        Store(live, m_histIdx);
    }
    --m_histIdx;
    Restore(live, m_history[size_t(m_histIdx)]);
    m_undoState = kHistoryUndo;
    return true;
}

bool SchHistory::Redo(sSchematic* live) {
    if (!live || !CanRedo()) return false;
    ++m_histIdx;
    Restore(live, m_history[size_t(m_histIdx)]);
    m_undoState = kHistoryRedo;
    return true;
}

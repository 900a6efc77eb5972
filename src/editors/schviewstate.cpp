/*
 * Ties the sheet to its undo history and its modified flag: recording, undoing and redoing each
 * need a sheet.
 */
#include "editors/schviewstate.h"

bool ShowTitleBox = true;
bool MarkUnconnPins = true;
bool DrawSchematicGrid = false;
bool MarkAnchors = false;

SchViewState::SchViewState(int historySize) : m_history(historySize) {
    TimeNow(&m_creationtimeb);
}

void SchViewState::HistorySnapShot() {
    if (!m_sch) return;
    m_isModified = true;
    m_history.SnapShot(m_sch);
}

const char* SchViewState::HistoryUndoStep() {
    if (!m_sch || !m_history.Undo(m_sch)) return "Nothing to Undo";
    // Undoing is itself a change, so the flag is set here too and never goes back to false.
    m_isModified = true;
    return nullptr;
}

const char* SchViewState::HistoryRedoStep() {
    if (!m_sch || !m_history.Redo(m_sch)) return "Nothing to Redo";
    m_isModified = true;
    return nullptr;
}

// Only the pointers are dropped, the objects stay in the sheet; m_state keeps its mode bits.
void SchViewState::ClearSprites() {
    m_textSprite.clear();
    m_compSprite.clear();
    m_flagSprite.clear();
    m_dataFlagSprite.clear();
    m_wireSprite.clear();
    m_wireRat.clear();
    m_junctSprite.clear();
    m_tapSprite.clear();
    m_lineSprite.clear();
    m_rectSprite.clear();
    m_circSprite.clear();
    m_arcSprite.clear();
    m_lineRat.clear();
    m_rectRat.clear();
    m_circRat.clear();
    m_arcRat.clear();
}

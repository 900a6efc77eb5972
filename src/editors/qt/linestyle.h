// The two line-style sheets: one for a graphic of a schematic (line, rectangle, circle or arc,
// which it can also delete) and one for a graphic of a symbol. Both show the chosen style at
// once, put the starting style back on Cancel, and on OK record the edit in the owner's undo
// history with the starting style in the snapshot.
#pragma once

#include <cstdint>
#include <functional>

#include "editors/qt/symsheetbase.h"

class QComboBox;
class QLabel;
class QPushButton;
class SymbolEditor;
struct sArc;
struct sCircle;
struct sLine;
struct sRect;

// The style popup: the styles in code order (0 solid, 1 dash, 2 dot, 3 dash-dot,
// 4 dash-dot-dot), so that an item's index is its code.
void FillLineStyleCombo(QComboBox* combo);

// What the schematic sheet needs of its owner.
struct LineStyleOwner {
    std::function<void()> snapshot;      // the owner's undo snapshot
    std::function<void()> removeObject;  // deletes the graphic from its schematic
    std::function<void()> redraw;
};

// The schematic graphic's sheet. OK, Cancel and Delete all end it with code 1.
class LineStyleEditor : public Sheet {
public:
    explicit LineStyleEditor(QWidget* owner);
    void UpdateGUIfromData();
    void OnComboBox(int index);
    void OnOK();
    void OnCancel();
    void OnDelete();

    QPushButton* deleteThis;
    QComboBox* combo;
    int32_t m_origLineType = 0;
    LineStyleOwner m_owner;
    int32_t* m_ptr = nullptr;  // the graphic's style field
    char m_type = 0;           // 'A' arc, 'C' circle, 'L' line, 'R' rectangle
    int32_t m_LineType = 0;

protected:
    void reject() override { OnCancel(); }
};

// Opens the line-style sheet of a schematic graphic on parent's window: type is the kind
// letter ('A', 'C', 'L' or 'R'), style the graphic's style field; the owner's snapshot is taken
// before a confirmed change or a deletion, removeObject deletes the graphic, redraw shows every
// change. done (optional) runs with the code when the sheet ends. One sheet is kept per parent.
// False when there is no style to edit or the sheet is already showing.
bool EditLineStyleSheet(QWidget* parent, char type, int32_t* style, LineStyleOwner owner,
                        std::function<void(int)> done = {});

// The symbol graphic's sheet: exactly one of the four element pointers is set (the first set
// one in the order line, circle, arc, rectangle is edited). OK 1, Cancel 0.
class SymbolLineStyleEditor : public SymbolSheet {
public:
    explicit SymbolLineStyleEditor(QWidget* owner);
    void UpdateGUIfromData() override;
    void OnCombo(int index);
    void OnOK();
    void OnCancel();

    QLabel* m_title;
    QComboBox* m_combo;
    int32_t m_origLineType = 0;
    SymbolEditor* m_owner = nullptr;
    sLine* m_line = nullptr;
    sCircle* m_circle = nullptr;
    sArc* m_arc = nullptr;
    sRect* m_rect = nullptr;

protected:
    void reject() override { OnCancel(); }

private:
    int32_t* Style() const;
};

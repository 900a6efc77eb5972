// The pin sheets of the symbol view: the pin editor (name, netlist order, label side and
// offset of one pin, or the set-up of a new pin before it is placed) and the pin table (every
// pin's name and order, sortable and editable in place).
#pragma once

#include <cstdint>
#include <vector>

#include "editors/qt/symsheetbase.h"
#include "schematic/records.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QTableWidget;
class SymbolEditor;

// The label code of a pin from the position buttons: left 1, right 2, top 4, bottom 8, with the
// vertical box 33, 34, 36, 40; none (invisible) 0.
class PinEditor : public SymbolSheet {
public:
    explicit PinEditor(QWidget* owner);
    ~PinEditor() override;
    void UpdateGUIfromData() override;
    void OnOK();
    void OnCancel();
    void OnTop() { Choose(m_top); }
    void OnBottom() { Choose(m_bottom); }
    void OnLeft() { Choose(m_left); }
    void OnRight() { Choose(m_right); }
    void OnNone() { Choose(m_invisible); }
    void OnVertical() { WriteGUItoPin(); }
    // Every keystroke, button and the vertical box: the pin (or the new pin's data) follows.
    void WriteGUItoPin();
    void WritePinToGUI();

    QLineEdit* textName;
    QLineEdit* textSpiceOrder;
    QLineEdit* textpinOffset;
    QRadioButton *m_top, *m_bottom, *m_left, *m_right;
    QCheckBox* m_vertical;
    QRadioButton* m_invisible;
    sPin m_origPinData{};  // the pin as the sheet found it (its own name); for a new pin, the
                           // pin set up
    SymbolEditor* m_owner = nullptr;
    sPin* m_pin = nullptr;  // the pin edited, or null for a new pin

protected:
    void reject() override { OnCancel(); }

private:
    void Choose(QRadioButton* button);
    bool m_filling = false;
};

class PinTableEditor : public SymbolSheet {
public:
    explicit PinTableEditor(QWidget* owner);
    ~PinTableEditor() override;
    void UpdateGUIfromData() override;
    void OnOK();
    void OnCancel();
    // A click on a column header: 0 sorts by name, any other by netlist order.
    void SortBy(int column);
    void Reload();

    QTableWidget* m_tableView;
    uint32_t m_N = 0;
    std::vector<sPin> m_pin;  // the working copy, with names of its own
    SymbolEditor* m_owner = nullptr;
    sSymbol* m_sym = nullptr;

protected:
    void reject() override { OnCancel(); }

private:
    void CellChanged(int row, int column);
    void DropWorkingCopy();
    bool m_filling = false;
};

// Names before orders, both ignoring case for names (the pin table's sorts).
int compareName(const sPin* a, const sPin* b);
int compareOrder(const sPin* a, const sPin* b);

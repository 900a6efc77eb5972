// The symbol view's sheets for what a symbol says about itself: one attribute window (its
// value and anchor), one free text (or a new one before it is placed), and the table of the
// symbol's eight main attributes with their values and visibility, from which the window of
// an attribute is placed. Every change shows in the drawing at once; Cancel puts the symbol
// back as the sheet found it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editors/qt/symsheetbase.h"
#include "schematic/records.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class SymbolEditor;

// Popup items of the attribute sheet: invisible, left, right, center, top, bottom.
int32_t AttributePopupCode(int index, bool vertical);
// The item of a code, or -1 for a code that leaves the popup as it is.
int AttributePopupIndex(int32_t code);
// Popup items of the text sheet: left, right, center, top, bottom (any other index: center).
int32_t TextPopupCode(int index, bool vertical);
int TextPopupIndex(int32_t code);

class SymbolAttributeEditor : public SymbolSheet {
public:
    explicit SymbolAttributeEditor(QWidget* owner);
    ~SymbolAttributeEditor() override;
    void UpdateGUIfromData() override;
    void OnOK();
    void OnCancel();
    void WriteGUItoAttr();
    void WriteAttrToGUI();

    QLabel* m_attrName;
    QLineEdit* m_string;
    QComboBox* m_combo;
    QCheckBox* m_vertical;
    char* m_origString = nullptr;  // owned copy of the starting value
    sTextWindow m_origWindow{};
    sSymbol* m_sym = nullptr;
    sAttribute* m_attr = nullptr;
    SymbolEditor* m_owner = nullptr;

protected:
    void reject() override { OnCancel(); }

private:
    bool m_filling = false;
};

class SymbolTextEditor : public SymbolSheet {
public:
    explicit SymbolTextEditor(QWidget* owner);
    ~SymbolTextEditor() override;
    void UpdateGUIfromData() override;
    void OnOK();
    void OnCancel();
    void WriteGUItoText();
    void WriteTextToGUI();
    // Hands the entered text of a new text to the caller (the field is emptied).
    char* TakeString();

    QLineEdit* m_string;
    QComboBox* m_combo;
    QCheckBox* m_vertical;
    char* m_origString = nullptr;  // owned
    int32_t m_origJustify = 16;
    sSymbol* m_sym = nullptr;
    sText* m_text = nullptr;  // the text edited, or null for a new text
    SymbolEditor* m_owner = nullptr;

protected:
    void reject() override { OnCancel(); }

private:
    bool m_filling = false;
};

// The symbol's attribute with that id, or null.
sAttribute* LookUpSymbolAttribute(sSymbol* sym, int32_t id);

class SymbolAttributeTable : public SymbolSheet {
public:
    static constexpr int kRows = 8;
    explicit SymbolAttributeTable(QWidget* owner);
    ~SymbolAttributeTable() override;
    void UpdateGUIfromData() override;
    void OnOK();
    void OnCancel();
    // A click on a cell (the second one on the same row acts on it); a double click.
    void OnTableView(int row, int column);
    void doubleClickInTable(int row, int column);
    void UpdateDescription();
    // A value typed into a row's cell.
    void SetRowValue(int row, const char* value);
    void SpriteUpAttribute(int row);
    void WriteAttributesToSymbol();
    // The attributes differ from those the sheet found (count, ids, justifications, values).
    bool SymbolIsModified() const;
    void DestroyData();
    void Reload();

    QLabel* m_description;
    QTableWidget* m_tableView;
    int m_origNattr = 0;
    sAttribute* m_origAttr = nullptr;
    std::vector<sAttribute> m_attr;  // the eight rows, their values owned
    int64_t m_lastRowClicked = -1;
    bool m_modsConfirmed = false;
    Sheet* m_theConfirmEditsSheet = nullptr;
    sSymbol* m_sym = nullptr;
    SymbolEditor* m_owner = nullptr;
    int32_t m_spriteAttrID = 0;
    // Makes the question whether the edits stay in the symbol before a window is placed
    // (OK 1, Cancel 0); without one the edits are taken as confirmed.
    std::function<Sheet*(QWidget*)> makeConfirmEditsSheet;

protected:
    void reject() override { OnCancel(); }

private:
    void CellChanged(int row, int column);
    bool m_filling = false;
    int32_t m_origType = 0;
};

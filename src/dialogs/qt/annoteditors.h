// The annotation editors of the plot: a text's text, colour, justification, vertical writing
// and unit; a line's, arrow's, circle's or rectangle's colour and line type (shown in the plot
// at once) and unit.
#pragma once

#include <functional>
#include <string>

#include "dialogs/qt/plotdlgbase.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
struct sAnnoShape;
struct sAnnoText;
struct sPane;

// The justification menu's item for a code (the vertical box from bit 32), and back.
int JustifyItem(int justify);
int JustifyCode(int item, bool vertical);
// The unit menu: the pane's unit names with "ohm" as the Omega sign, the index of the last one
// equal to the unit (ignoring case, 0 when none) and whether the menu is enabled.
struct UnitMenu {
    std::vector<std::string> titles;
    int selected = 0;
    bool enabled = false;
};
UnitMenu BuildUnitMenu(const sPane* pane, const std::string& unit);

class AnnoTextEditor : public PlotSheet {
public:
    explicit AnnoTextEditor(QWidget* owner);
    sPane* m_pane = nullptr;
    sAnnoText* m_annoText = nullptr;  // null for a new text
    int m_color = 0, m_justify = 16;
    std::string m_string, m_UnitAbbrev;

    void UpdateGUIfromData();
    void OnOK();
    void OnCancel() { endSheet(0); }

    QLineEdit* m_text;
    QComboBox *m_colorPopUp, *m_justPupUp, *m_unitPopUp;
    QCheckBox* m_vertical;
};

class AnnoGraphicEditor : public PlotSheet {
public:
    explicit AnnoGraphicEditor(QWidget* owner);
    sAnnoShape* m_anno = nullptr;
    int m_annoType = 1;  // 1 line, 2 arrow, 3 circle, 4 rectangle
    sPane* m_pane = nullptr;
    std::function<void()> m_owner;  // redraws the annotations
    std::string m_UnitAbbrev;

    void UpdateGUIfromData();
    void OnColorChange();
    void OnLineTypeChange();
    void OnOK();
    void OnCancel();

    QLabel* m_title;
    QComboBox *m_colorPopUp, *m_lineTypePopUp, *m_unitPopUp;

private:
    int m_colorOrig = 1, m_lineTypeOrig = 0;
    std::string m_UnitAbbrevOrig;
};

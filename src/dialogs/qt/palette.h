// The colour palette editor: a sheet with the waveform, schematic and netlist panes, each
// with an example drawn in the live colours, an item menu, and red, green and blue sliders and
// fields. Colours change at once; Cancel restores every table.
#pragma once

#include "platform/sheet.h"

#include "dialogs/palettecolors.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTabWidget;
class QWidget;

class ColorPaletteEditor : public Sheet {
public:
    explicit ColorPaletteEditor(QWidget* owner);
    int m_initialPane = 2;
    // Saves the tables and shows the initial pane.
    void UpdateGUIfromData();
    // The pane shown and the index of its selected item.
    PalettePane Pane() const;
    int IndexOfSelectedItem() const;
    void SelectItem(int index);
    // A click in the shown example at a point of the example view.
    void ClickExample(double x, double y);
    // The trace item the waveform example's sample wave wears.
    int m_lastTrace = 0;

protected:
    void reject() override;  // Cancel: every table back as it was at opening

private:
    void FillItems();
    void OnSelectedItem();
    void UpdateSample();
    void Redraw();
    QTabWidget* m_tabview;
    QWidget *m_rawview, *m_schview, *m_cirview;
    QComboBox* m_selectedItem;
    QSlider* m_sliders[3];
    QLineEdit* m_texts[3];
    QLabel* m_hint;
    PaletteTables m_saved;
    bool m_filling = false;
    friend class PaletteExample;
};

// What the symbol view's editing sheets share: the refill the view calls before showing a kept
// sheet, and the row of Cancel and OK buttons at the foot of each.
#pragma once

#include <functional>

#include "platform/sheet.h"

class QBoxLayout;
class QPushButton;

class SymbolSheet : public Sheet {
public:
    using Sheet::Sheet;
    // Fills the controls from the fields the opener set.
    virtual void UpdateGUIfromData() = 0;
};

// Appends Cancel and OK (the default button) to the layout; returns OK.
QPushButton* AddSheetButtons(QBoxLayout* layout, QWidget* sheet, std::function<void()> ok,
                             std::function<void()> cancel);

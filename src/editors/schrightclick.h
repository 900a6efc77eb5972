// Right-click editing of a schematic sheet, free of widgets: what a right click lands on and
// which sheet it opens, and what each sheet writes back when it ends with OK (an undo
// snapshot first, then the connectivity update the change needs). Also the commands of the
// net context menu and the write-back of the block navigator.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "editors/schviewstate.h"

enum class SchEditorKind {
    None,          // data flags, bus taps, an ambiguous wire position: nothing opens
    ContextMenu,   // nothing there: the document's context menu
    LineStyle,     // a line, rectangle, circle or arc
    Attribute,     // an attribute text of a component
    Text,          // a comment or directive
    NetLabel,      // a net label
    Component,     // a component (its own editor, the block navigator or the generic sheet)
    Net,           // a wire of one net: the net context menu
};

struct SchRightClick {
    SchEditorKind editor = SchEditorKind::None;
    int kind = 0;            // what WhatIsAtThisPosition found
    void* object = nullptr;  // the element
    sAttribute* attribute = nullptr;
    uint32_t pin = 0;
    std::string text;        // its text: the net's name for a net
    char graphic = 0;        // 'L', 'R', 'C' or 'A' for a graphic
};
SchRightClick ClassifyRightClick(const sSchematic* sch, sPoint at);

// The schematic file of a hierarchical block (a component without a device letter): its
// symbol name resolved against the top-level directory, then without a final ".asy"; "" when
// the component is no block or no file exists.
std::string BlockSchematicPath(const sComp* comp, const std::string& topDir);

// True when opening the component (attribute null) or its attribute shows the no-edit dialog
// instead of an editor: a dynamically linked part, unless the predecessor-compatible mode is
// on for a part that is not one of the program's own; its instance name stays editable.
bool OpensNoEditDialog(const sComp* comp, const sAttribute* attribute);

// The attribute sheet's prompt for the attribute of the component.
std::string AttributeSheetTitle(const sComp* comp, const sAttribute* attribute);
// The justification the attribute shows with on the sheet (turned by the component's
// orientation).
int32_t ShownAttributeJustify(const sComp* comp, const sAttribute* attribute);

// The write-backs on OK. Each takes the undo snapshot and runs the connectivity update.
// An attribute: the new value; a negative justification hides it (remembering the old one),
// another is turned back into the symbol's frame and the text kept centred where it was.
void ApplyAttributeEdit(SchViewState& view, sComp* comp, sAttribute* attribute,
                        const std::string& text, int32_t justify);
void ApplyTextEdit(SchViewState& view, sText* text, const std::string& string, int32_t justify,
                   int32_t font, bool directive);
void ApplyLabelEdit(SchViewState& view, sFlag* label, const std::string& name, uint32_t port);
// The block navigator: the parameter line, the new name, and which of the two is shown.
void ApplyBlockNavigator(SchViewState& view, sComp* comp, const std::string& reference,
                         const std::string& params, bool referenceVisible, bool paramsVisible);
// Every modifier held: the component's attribute texts laid out anew.
void ResetAttributeLayout(SchViewState& view, sComp* comp);

// The net context menu at the right-clicked point (m_rightMouseDownLocation) and net
// (m_rightMouseDownNode). A new label there; a data flag "$" there; the net made the
// reference of voltage probes when plotable says "V(net)" can be plotted (the ground and a
// net without data clear the reference); the net highlighted.
void LabelRightClickedNet(SchViewState& view, const std::string& name, uint32_t port);
void PlaceDataFlagAtRightClick(SchViewState& view);
void MarkAsReferenceRightClickedNet(SchViewState& view,
                                    const std::function<bool(const std::string&)>& plotable);
void HighlightRightClickedNet(SchViewState& view);

// The copy of a component kept while its editor is open (view.m_oldComp): the record with
// its own attribute array and value texts (no derived texts, nets or power data). A previous
// copy is freed first.
void CreateOldComp(SchViewState& view, const sComp* comp);
void DestroyOldComp(SchViewState& view);

// The view's sprites could be carried into another schematic.
bool GotSomethingForADifferentSchematic(const SchViewState& view);
bool GotSomethingToRotate(const SchViewState& view);

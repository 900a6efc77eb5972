// The component editors of the schematic view: a sheet per kind of part (capacitor, inductor,
// ferrite bead, resistor, diode, bipolar, MOSFET, monolithic MOSFET, JFET, independent source,
// generic component, part that may not be edited) with the part pickers over the component
// and model databases. Each sheet is window-modal on the schematic window and applies its
// result when it ends.
#pragma once

#include <string>

class SchematicView;
class QDialog;
struct sComp;

// Installs the editors on the view: its partEditor then opens the editor that the component's
// SPICE letter chooses (C, D, I, V, J, L, M, Q, R, a ferrite bead, a dynamically linked part,
// anything else the generic editor; a block is left to the view). The editors are created
// once per view, as its children.
void InstallPartEditors(SchematicView& view);

// The sheet that the last call of the view's partEditor opened (null when none is open).
QDialog* OpenPartEditor(SchematicView& view);

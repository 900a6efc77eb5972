// Placing new components, net labels, texts, data flags and bus taps: the new element is
// appended flagged "new", becomes the only sprite of its kind and follows the pointer; a drop
// places it and (except texts) starts the next of the same kind. Components get the next free
// instance name of their prefix.
#pragma once

#include <cstdint>
#include <string>

#include "editors/schviewstate.h"

// The prefix of the component followed by the lowest n (from 1, or from k + 1) that no
// component among the first `end` of the sheet carries as its name, ignoring case.
std::string NextLowestName(const sSchematic* sch, const sComp* comp, uint32_t end);
std::string NextLowestName(const sSchematic* sch, const sComp* comp, uint32_t end, int k);
// The same over the whole component array.
std::string NextLowestName(const sSchematic* sch, const sComp* comp);

// Each starts one new element at the grid point p (already snapped: 16, texts 8), makes it
// the only sprite and sets m_state. False when nothing was started.
// The component's symbol is looked up by name (dir: the sheet's directory).
bool SpriteUpNewComp(SchViewState& view, const char* symbolName, sPoint p, const char* dir);
// The label keeps the whole name, of any length.
bool SpriteUpNewFlag(SchViewState& view, const std::string& name, uint32_t port, sPoint p);
// The text record's strings pass to the sheet (the record is emptied).
bool SpriteUpNewText(SchViewState& view, sText* record, sPoint p);
bool SpriteUpNewBusTap(SchViewState& view, int32_t dx, int32_t dy, sPoint p);
bool SpriteUpNewDataFlag(SchViewState& view, sPoint p);

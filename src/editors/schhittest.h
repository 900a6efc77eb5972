// What lies under a point of a schematic sheet. All coordinates and distances are sheet
// units (integers, y down; the wire grid is 16), so the tolerance on screen follows the zoom.
// Nothing here changes the sheet. Returned texts point into the sheet's records (or are
// literals) and stay valid while the sheet is not edited.
#pragma once

#include <cstdint>

#include "schematic/records.h"

// Kinds of what WhatIsAtThisPosition and WhatObjectIsAtThisPosition find; n >= 1 is a net
// (a wire, n the number of different nets equally near; or the pin of a two-pin part).
enum : int {
    kHitGraphic = -6,    // line, rectangle, circle or arc: "L", "R", "C", "A"
    kHitDataFlag = -5,   // its value text
    kHitBusTap = -4,     // ""
    kHitAttribute = -3,  // the attribute's value
    kHitText = -2,       // the text
    kHitLabel = -1,      // the label's name
    kHitComponent = 0,   // the component's name
    kHitNet = 1,
};

// The far value of the element distances: the point is not near.
constexpr int kFarSquare = 536870911;

// The first element of the sheet at the point, in the order attribute texts, objects
// (WhatObjectIsAtThisPosition), free texts, and (only when object and kind are both asked
// for) lines, rectangles, circles, arcs. Any output may be null. Null when nothing is there.
const char* WhatIsAtThisPosition(const sSchematic* sch, sPoint p, int* kind, bool* editable,
                                 void** object, sAttribute** attribute, uint32_t* pin);
// Data flags, net labels, bus taps, component pins, wires, component bodies, in this order.
const char* WhatObjectIsAtThisPosition(const sSchematic* sch, sPoint p, int* kind,
                                       bool* editable, void** object, uint32_t* pin);
// Whether the component may be opened in an editor.
bool ComponentIsEditable(const sComp* comp);

sComp* MousedComponentPin(const sSchematic* sch, sPoint p, uint32_t* spiceOrder);
sComp* MousedComponent(const sSchematic* sch, sPoint p);
// The nearest wire within a squared distance below 65; *count is the number of different
// nets equally near (1 when unambiguous).
sWire* MousedWire(const sSchematic* sch, sPoint p, int* count);
sFlag* MousedFlag(const sSchematic* sch, sPoint p);
sDataFlag* MousedDataFlag(const sSchematic* sch, sPoint p);
sTap* MousedBusTap(const sSchematic* sch, sPoint p);
sLine* MousedLine(const sSchematic* sch, sPoint p);
sRect* MousedRect(const sSchematic* sch, sPoint p);
sCircle* MousedCircle(const sSchematic* sch, sPoint p);
sArc* MousedArc(const sSchematic* sch, sPoint p);

sComp* WhatAttributeWindowIsAtThisPosition(const sSchematic* sch, sPoint p,
                                           sAttribute** attribute);
sText* WhatTextIsAtThisPosition(const sSchematic* sch, sPoint p);

// The box {x0, y0, x1, y1} of an attribute's text on the sheet; false when it is hidden or
// empty.
bool JustifiedAttributeWindow(int32_t* rect, const sComp* comp, const sAttribute* attribute);
bool HitAttributeTextTest(const sComp* comp, sPoint p, const sAttribute* attribute);
bool HitFlagTextTest(const sSchematic* sch, sPoint p, const sFlag* flag);
// Where a label's text goes: the justification, with *anchor moved from the label point.
int32_t FindFlagJustification(const sFlag* flag, sPoint* anchor);
int32_t FindDataFlagJustification(const sDataFlag* flag, sPoint* anchor);
// The component shows an attribute (justification >= 0) that its symbol has no window for.
bool InstanceHasVisibleAttributeWindowsNotInSymbol(const sComp* comp);

// The text that the attribute's window shows on the sheet.
const char* ShownAttributeText(const sComp* comp, const sAttribute* attribute);
// The box offsets {x0, y0, x1, y1} (inclusive) of a text of width w and height h anchored
// at the origin with the justification; an unknown code boxes as Left.
void JustifiedTextBox(int32_t w, int32_t h, int32_t justify, int32_t* box);

// Squared distances. minDiff: 0 when v lies between a and b (either order), else the
// distance to the nearer. A wire: 100000000 when the point is more than 10000 units off in x
// or y of a level or plumb wire.
int minDiff(int32_t a, int32_t v, int32_t b);
int dxSqrBetweenWireAndPoint(const sWire* wire, sPoint p);
// Lines, circles (or ellipses) and arcs: kFarSquare outside the element's box widened by 4.
bool inBoundingBox(sPoint p, const sPoint* corners);
int dxSqrBetweenLineAndPoint(const sLine* line, sPoint p);
int dxSqrBetweenCircleAndPoint(const sCircle* circle, sPoint p);
int dxSqrBetweenArcAndPoint(const sArc* arc, sPoint p);

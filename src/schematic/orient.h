// Orientations, justifications, text extents and bounding boxes.
//
// A placed component maps a symbol point (x, y) to the sheet through one of eight
// orientations and a translation: (a x + b y + tx, c x + d y + ty).
//
//   name   a  b  c  d        name   a  b  c  d
//   R0     1  0  0  1        M0    -1  0  0  1
//   R90    0 -1  1  0        M90    0  1  1  0
//   R180  -1  0  0 -1        M180   1  0  0 -1
//   R270   0  1 -1  0        M270   0 -1 -1  0
//
// With y growing downward R90 is a quarter turn clockwise on screen; Mn is Rn followed by a
// left-right mirror.
//
// Justification codes: 1 Left, 2 Right, 4 Top, 8 Bottom, 16 Center (horizontal text); 33 VTop,
// 34 VBottom, 36 VRight, 40 VLeft, 48 VCenter (vertical text, bit 32); -1 Invisible; 0 none.
// Texts stay upright when their component turns: their justification turns instead.
#pragma once

#include "schematic/records.h"

// The eight orientation matrices {a, b, c, d, tx, ty}. translationMatrix stores the
// translation in the entry it returns.
extern int32_t XlationR0[6], XlationR90[6], XlationR180[6], XlationR270[6];
extern int32_t XlationM0[6], XlationM90[6], XlationM180[6], XlationM270[6];

// Text sizes: FontSizes[size]; index 2 is the normal size.
constexpr int NumberFontSizes = 8;
extern const double FontSizes[NumberFontSizes];
// FontSize (the height of one normal-size text line in sheet units, 22) and FontCharSize (the
// widths of the 256 byte values at a font height of FontSize x 1.5) are the start-up state's:
// the built-in values below fill FontCharSize until start-up measures the schematic font.
#include "settings/machine.h"

constexpr int32_t kEmptyBoxMin = 0x1FFFFFFF;

// The matrix of an orientation name with translation (x, y). The first character must be R
// or M (any case; anything else is reported and taken as R); the angle is the text from the
// first decimal digit on. An unknown orientation is reported and gives R0.
int32_t* translationMatrix(const char* name, int32_t x, int32_t y);
// Copies the name into mirRotStr and the matrix with translation (x, y) into rotation.
void SetUptranslationMatrix(sComp* comp, int32_t x, int32_t y, const char* name);
// The name whose a, b, c, d equal the first four numbers of m; "R0" when none does.
const char* MirRotStringLookUp(const int32_t* m);
bool firstFourAgree(const int32_t* m1, const int32_t* m2);
// a d - c b negative.
bool IsMirrored(const int32_t* m);
// p turned by the inverse of m's orientation, without translation.
sPoint InverseRotatePoint(sPoint p, const int32_t* m);
// The point (x, y) of symbol coordinates on the sheet under the matrix m.
inline sPoint MapPoint(const int32_t* m, sPoint p) {
    return {m[0] * p.x + m[1] * p.y + m[4], m[2] * p.x + m[3] * p.y + m[5]};
}

// The code of a justification name by its first two letters (any case); 0 when unknown.
int32_t justifyCode(const char* text);
// The name of a code: negative codes "Invisible"; 0, 1 and unknown codes "Left".
const char* justifyName(int32_t code);
// The justification a text takes on the sheet under an orientation name (compared exactly).
int32_t RotateJustification(int32_t code, const char* orientation);
// As RotateJustification, but Center and VCenter stay as they are.
int32_t RotatePinJustification(int32_t code, const char* orientation);
// The first of 1, 4, 2, 8, 16, 40, 33, 36, 34, 48 that RotateJustification maps onto code.
int32_t DeRotateJustification(int32_t code, const char* orientation);
// Where a pin's label is anchored for a label offset and justification.
sPoint AdjustPinLabelPoint(sPoint p, int32_t offset, int32_t code);

// Width and height of a possibly multi-line text at a size index; null counts as one blank.
sPoint LineSize(const char* text, int32_t size);
// Widens box {min, max} to include n points.
void UpdateBBinfo(sPoint* box, const sPoint* points, int n);
// Widens box by the arc whose four points are given (ellipse box corners, start, end).
void CalcArcBoundingBox(const sPoint* points, sPoint* box, bool mirrored);
// Widens box by a text of size (w, h) anchored at (x, y) with justification j.
void AddJustifiedTextBox(sPoint* box, int32_t x, int32_t y, int32_t w, int32_t h, int32_t j);
// Recomputes boundBox and bodyBoundBox of a component; arcsByBox takes an arc's ellipse box.
void CalcComponentBoundingBox(sComp* comp, bool arcsByBox);
// The symbol browser's box: arcs by their exact extent, text widths times 1.25.
void CalcComponentBoundingBoxSymbolBrowser(sComp* comp);
sPoint LineSizeSymbolBroswer(const char* text, int32_t size);
// Recomputes the sheet's box and every component's boxes; may enlarge the sheet size.
void CalcSchematicBoundingBoxes(sSchematic* sch);

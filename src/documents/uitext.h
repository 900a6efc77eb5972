// Interface text and colours without any window: the conversion of interface text (UTF-16)
// into the program's 8-bit text, the parts of a 0x00BBGGRR colour word, the hot spots of the
// custom cursors, and where a warped pointer lands.
#pragma once

#include "foundation/dstring.h"

#include <cstddef>
#include <cstdint>

// Empties out and appends the units one by one as bytes: U+2028 becomes a line feed, U+03A9
// (Ohm) the three characters "Ohm", every other unit its low byte.
void ConvertUtf16ToDString(const char16_t* text, size_t length, DString* out);

struct RGBColour {
    double red, green, blue;  // 0 to 1
};
// Red the low byte, green the next, blue the third, each divided by 255.
RGBColour ColourFromWord(uint32_t word);

// One custom cursor: its image in the resources and its hot spot as fractions of the image's
// width and height plus a fixed offset in points (x = fx * w + dx, y = fy * h + dy, from the
// top-left corner).
struct CursorSpec {
    const char* name;  // the cursor function's name
    const char* image;
    double fx, dx, fy, dy;
};
enum CursorId {
    kManiculeCursor, kIBeamCursor, kIBeamCursor2, kLeftAxisCursor, kRightAxisCursor,
    kHorzAxisCursor, kMagnifyCursor, kPencilCursor, kPencilCursorRectangle, kPencilCursorCircle,
    kPencilCursorArc, kXprobeCursor, kPassiveReferenceCursor, kActiveReferenceCursor,
    kThermometerCursor, kCurrentLeftCursor, kCurrentRightCursor, kCurrentUpCursor,
    kCurrentDownCursor, kCurrentCursor, kCurrentPinCursor, kScissorsCursor,
    kYellowScissorsCursor, kCursorCount
};
const CursorSpec& CursorTable(CursorId id);
// The hot spot of a cursor for an image of w × h points.
void CursorHotSpot(CursorId id, double w, double h, double* x, double* y);

// The pointer position in top-left display coordinates for a point in bottom-left screen
// coordinates on a screen of the given height; false (no move) for a negative coordinate.
bool WarpTarget(double x, double y, double screenHeight, double* outX, double* outY);

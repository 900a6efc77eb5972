/*
 * Converts interface text and colours into the program's own forms and supplies cursor geometry
 * from one constant table. The functions share no state, and results leave through the return
 * value or through out-pointers that must not be null. CursorTable and CursorHotSpot index the
 * same table by CursorId, so its rows have to stay in the order of the enumerators.
 */
#include "documents/uitext.h"

void ConvertUtf16ToDString(const char16_t* text, size_t length, DString* out) {
    out->Set("");
    for (size_t i = 0; i < length; i++) {
        char16_t u = text[i];
        if (u == 0x2028)
            out->Cat('\n');
        else if (u == 0x03A9)
            out->Cat("Ohm");
        else
            out->Cat(char(u & 0xFF));
    }
}

// The top byte is ignored: 0x00FF8000 gives red 0, green 128 / 255 (about 0.502) and blue 1.
RGBColour ColourFromWord(uint32_t word) {
    return {(word & 0xFF) / 255.0, ((word >> 8) & 0xFF) / 255.0, ((word >> 16) & 0xFF) / 255.0};
}

namespace {

// fx, dx, fy, dy: x = fx·w + dx, y = fy·h + dy.
const CursorSpec kCursors[kCursorCount] = {
    {"ManiculeCursor", "Manicule.ico", 0, 0, 0.5, 0},
    {"IBeamCursor", "IBeam.ico", 0.5, 0, 0.5, 0},
    {"IBeamCursor2", "IBeam2.ico", 0.5, 0, 0.5, 0},
    {"LeftAxisCursor", "AxisLeft.ico", 1, -1, 0.5, 0},
    {"RightAxisCursor", "AxisRight.ico", 0, 0, 0.5, 0},
    {"HorzAxisCursor", "AxisBottom.ico", 0.5, 0, 0, 0},
    {"MagnifyCursor", "Magnify.ico", 0.33, 0, 0.33, 0},
    {"PencilCursor", "Pencil.ico", 0, 0, 1, -1},
    {"PencilCursorRectangle", "PencilRectangle.ico", 0, 0, 1, -1},
    {"PencilCursorCircle", "PencilCircle.ico", 0, 0, 1, -1},
    {"PencilCursorArc", "PencilArc.ico", 0, 0, 1, -1},
    {"XprobeCursor", "Xprobe.ico", 0, 0, 1, -1},
    {"PassiveReferenceCursor", "PassiveReference.ico", 0, 0, 1, -1},
    {"ActiveReferenceCursor", "ActiveReference.ico", 0, 0, 1, -1},
    {"ThermometerCursor", "Thermometer.ico", 0.5, 0, 0.5, 0},
    {"CurrentLeftCursor", "CurrentLeft.ico", 0.42, 0, 0.67, 0},
    {"CurrentRightCursor", "CurrentRight.ico", 0.42, 0, 0.67, 0},
    {"CurrentUpCursor", "CurrentUp.ico", 0.33, 0, 0.67, 0},
    {"CurrentDownCursor", "CurrentDown.ico", 0.33, 0, 0.67, 0},
    {"CurrentCursor", "Current.ico", 0.1, 0, 0.85, 0},
    {"CurrentPinCursor", "CurrentPin.ico", 0.1, 0, 0.85, 0},
    {"ScissorsCursor", "Scissors.ico", 0.45, 0, 0.45, 0},
    {"YellowScissorsCursor", "YellowScissors.ico", 0.45, 0, 0.45, 0},
};

}  // namespace

const CursorSpec& CursorTable(CursorId id) { return kCursors[id]; }

// A 32 × 32 image puts the hot spot of kLeftAxisCursor at x = 1 * 32 - 1 = 31, y = 16.
void CursorHotSpot(CursorId id, double w, double h, double* x, double* y) {
    const CursorSpec& c = kCursors[id];
    *x = c.fx * w + c.dx;
    *y = c.fy * h + c.dy;
}

bool WarpTarget(double x, double y, double screenHeight, double* outX, double* outY) {
    // On false the outputs stay untouched; with height 1080, y = 100 lands at 980.
    if (x < 0 || y < 0) return false;
    *outX = x;
    *outY = screenHeight - y;
    return true;
}

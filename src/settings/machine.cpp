/*
 * Finds the number of usable processors and fills the table of character widths in the schematic
 * font. The two jobs share no state. RunFontLizard takes its widths from a measuring function when
 * it gets one and from kAsciiWidths otherwise.
 */
#include "settings/machine.h"

#include <sched.h>
#include <unistd.h>

const char* const SchematicFontName = "Geneva";
const int FontSize = 22;
float FontCharSize[256];
FontTextWidth FontMeasure = nullptr;

namespace {

// Advance widths of the printable ASCII bytes from ' ' to '~' in thousandths of the font size,
// for a plain proportional sans-serif face.
constexpr short kAsciiWidths[95] = {
    280, 300, 380, 600, 560, 860, 680, 220, 330, 330, 440, 600, 280, 380, 280, 380,  // ' '..'/'
    560, 560, 560, 560, 560, 560, 560, 560, 560, 560,                                // digits
    280, 280, 600, 600, 600, 500, 880,                                               // ':'..'@'
    660, 640, 680, 700, 600, 560, 720, 720, 280, 500, 640, 540, 820,                 // 'A'..'M'
    720, 740, 620, 740, 660, 600, 580, 700, 640, 920, 640, 620, 600,                 // 'N'..'Z'
    330, 380, 330, 500, 500, 300,                                                    // '['..'`'
    540, 580, 520, 580, 560, 320, 580, 580, 240, 260, 520, 240, 860,                 // 'a'..'m'
    580, 580, 580, 580, 360, 500, 340, 580, 520, 760, 520, 520, 500,                 // 'n'..'z'
    360, 260, 360, 600,                                                              // '{'..'~'
};

}  // namespace

int AvailibleCPUs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        // The affinity mask comes first because it respects a restriction of this process to some
        // processors, which the online count below ignores. That count serves only when the mask
        // cannot be read or is empty.
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

void RunFontLizard(FontTextWidth measure) {
    const double points = FontSize * 1.5;
    for (int c = 0; c < 256; c++) {
        if (c >= 128) {
            FontCharSize[c] = 0.0f;  // not ASCII: no text to measure
        } else if (measure) {
            // A single byte without terminator, so the measure must rely on the length 1 passed
            // with it.
            char text = char(c);
            FontCharSize[c] = measure(SchematicFontName, points, &text, 1);
        } else if (c >= ' ' && c <= '~') {
            // 'A' is entry 65 - 32 = 33 of the table, 660 thousandths, which at 33 points gives
            // 21.78.
            FontCharSize[c] = float(kAsciiWidths[c - ' '] * points / 1000.0);
        } else {
            FontCharSize[c] = 0.0f;
        }
    }
}

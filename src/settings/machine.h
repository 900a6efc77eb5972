// Facts of the machine and of the schematic font that start-up records.
#pragma once

// The number of processors this process may run on (at least 1).
int AvailibleCPUs();

// The schematic text font: fixed for the life of the process.
extern const char* const SchematicFontName;  // "Geneva"
extern const int FontSize;                   // 22

// The drawn width, in points, of every byte value as a one-character text in the schematic
// font at 1.5 times FontSize (33 points).
extern float FontCharSize[256];

// Measures the width in points of a text of length bytes in the named font at the given size;
// installed by the windowed program, which has the real font. A byte that makes no text (the
// bytes from 128 on, which are not ASCII) is never passed and measures 0.
typedef float (*FontTextWidth)(const char* family, double points, const char* text, int length);

// Fills FontCharSize: with the measure when one is given, else from the program's own table of
// widths for a proportional sans-serif face (control bytes and bytes from 128 on measure 0).
void RunFontLizard(FontTextWidth measure = nullptr);

// The measure that start-up fills FontCharSize with (RunStartUp calls RunFontLizard with it):
// null in the batch program, which has no font; the windowed program installs the measure of
// the font its windows draw with before it runs start-up.
extern FontTextWidth FontMeasure;

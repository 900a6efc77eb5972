// The schematic file (".asc"): reader, writer, the shared line reader and the escapes.
//
// One element per line, words separated by blanks, keywords case-insensitive prefixes
// including the blank after them; lines end in LF, CR or CR LF on reading and in LF on
// writing. Empty lines and lines whose first non-blank character is '*' or ';' are comments.
// Version 4 is written; version 3 files (quarter units) are read and converted.
//
//   Version 4 / SHEET 1 w h / WIRE x1 y1 x2 y2 / FLAG x y name / IOPIN x y In|Out|BiDir /
//   DATAFLAG x y "expr" / BUSTAP x1 y1 x2 y2 / SYMBOL name x y orientation /
//   WINDOW n x y justification size / SYMATTR name value / TEXT x y justification size !|;text /
//   LINE|RECTANGLE|CIRCLE Normal x1 y1 x2 y2 [style] / ARC Normal x1 y1 x2 y2 x3 y3 x4 y4 [style]
//
// In a SYMBOL name a blank is written backslash-blank and a backslash doubled; in a TEXT line
// a backslash is doubled and each line break written backslash-n (read back as CR LF).
#pragma once

#include <cstdio>

#include "foundation/lineread.h"
#include "schematic/records.h"

// Opens and reads a sheet; shows "Schematic not found" and sets *missing when the file
// cannot be opened. The sheet's path becomes a copy of path. Null when the reader gave up.
sSchematic* LoadSchematic(const char* dir, const char* path, bool* missing, bool flag);
// Reads a predecessor binary sheet (".sch").
sSchematic* LoadBinaryVRKschematic(const char* dir, const char* path, bool* missing, bool flag);
// Reads a sheet from an open file; a new sheet or null (unknown line: message, nothing kept).
sSchematic* ReadSchematic(FILE* file, const char* dir, bool* missing, bool flag);
// Writes the sheet in version 4; components whose symbol is missing are left out.
void WriteSchematic(FILE* file, const sSchematic* sch);

// Escaped forms in buffers the functions own (the text itself when nothing needs escaping);
// a null argument frees the buffer.
const char* escapeSpaces(const char* text);
const char* escapeNewLines(const char* text);
// A new owned text: "\\" becomes '\', "\n" becomes CR LF, other backslashes stay.
char* processEscapes(const char* text);
// A mutual inductance line: K... L... L...
bool CouldBeKcard(const char* text);
// Windows marked -999 take the symbol's window for that id, or become invisible.
void InheritTextWindows(sSchematic* sch);
// Deletes every text whose string is null or empty.
void RemoveEmptyTextStrings(sSchematic* sch);
// The version 3 conversion: coordinates times 4; unless keepTextJustification every text is
// first made Left-justified with its anchor 6 units lower. Nothing unless version is 3.
void ConvertVersion3SchematicTo4(sSchematic* sch, bool keepTextJustification);

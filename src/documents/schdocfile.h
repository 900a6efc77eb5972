// The file side of a schematic document, free of windows: the companion-file names derived
// from the sheet's path, reading a text (".asc") or binary (".sch") sheet, and the bytes of a
// sheet as it is saved.
#pragma once

#include <string>

struct sSchematic;

struct SchematicNames {
    std::string dir;  // the folder of the sheet (hierarchy and library look-ups start there)
    std::string netlist, raw, dotOpRaw, log, bom, eff;  // base + .net .raw .op.raw .log .bom .eff
};

// The base is the path less a final ".asc" or ".sch" (compared without case; the extension is
// the text from the last '.' of the file name); any other extension stays in the base.
SchematicNames ComputeSchematicFileNames(const std::string& path);

// True when the path ends in ".sch" (without case): a binary sheet, saved as ".asc".
bool IsBinarySchematicPath(const std::string& path);

// The path a sheet read from path is saved to: ".sch" replaced by ".asc", else path.
std::string SchematicSavePath(const std::string& path);

// Reads the sheet (binary for ".sch", text otherwise), its connectivity fully updated. Null
// when it cannot be read; *error then says why, with the reader's own messages (which name
// the offending line), none of them shown yet.
sSchematic* ReadSchematicDocument(const std::string& path, std::string* error);

// The sheet as a text schematic file.
std::string SchematicFileBytes(const sSchematic* sch);

// A report line with its tabs expanded to spaces: the first three tabs stop at columns 10, 35
// and 50, the tab with index k from 3 on at column 10k + 20; a tab found at or beyond its stop
// adds no space.
std::string TabStopped(const std::string& text);

// The predecessor program's binary symbol file (".sym"), read only.
//
// 16-bit numbers in the file's byte order (coordinates signed), records in linked lists that
// start at header offsets; a record's first field is the offset of the next one. The magic
// gives byte order and version: AA 55 / 55 AA version 3, AC 57 / 57 AC version 4 (little /
// big endian). Version 3 coordinates are a quarter of the current unit.
#pragma once

#include <cstdio>

#include "schematic/records.h"

// Reads a symbol into sym (an empty or cleared record). size above 0 reads exactly that many
// bytes, 0 reads to the end of the file. False for a short file or a bad magic, silently.
// Lists are followed only inside the file and stop when they would revisit records.
bool ReadBinarySymbol(FILE* file, sSymbol* sym, long size);
// The same from a byte image.
bool ReadBinarySymbolImage(const unsigned char* data, size_t size, sSymbol* sym);

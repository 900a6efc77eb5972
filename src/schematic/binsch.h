// The predecessor program's binary schematic file (".sch"), read only.
//
// A 44-byte header, then in this order: nets (16-byte records), net members (8), an unused
// block (10), symbols (20), instances (28), an unused block (8), windows (8), a variable block
// (skipped), the drawing block (graphics and texts as lists of byte offsets), nodes (16) and
// five string blocks; the last string block ends the file. A fixed block starts with a header
// record of its record size (count at +0, record size at +6); records are numbered from 1 and
// an index 0 or beyond the block ends a chain. Numbers are 16-bit unless noted, in the file's
// byte order: big-endian when the first byte is an apostrophe (the format letter follows),
// little-endian otherwise (the first byte is the letter). Letters: 'v' (quarter units), 'x',
// 'y'.
//
// Every index, handle and offset is checked against its block and the file, and every walk
// is bounded, so a damaged file gives an error or a partial sheet, never a read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "schematic/records.h"

struct sBinaryVRKsch {
    bool bigEndian = false;
    char format = 0;                   // 'v', 'x' or 'y'
    std::vector<unsigned char> image;  // the whole file
    unsigned multiSheet = 0, firstNet = 0, firstSymbol = 0;
    unsigned sheetWidth = 0, sheetHeight = 0, firstGraphic = 0, firstText = 0;
    struct Block {
        size_t start = 0;      // offset of the block (its header record) in the file
        unsigned count = 0;    // records (fixed blocks)
        unsigned recordSize = 0;
        size_t length = 0;     // bytes, header included
        unsigned granule = 4;  // string blocks
    };
    Block nets, members, unused3, symbols, instances, unused6, windows, variable, drawing, nodes;
    Block strings[5];

    unsigned U16(size_t off) const;
    uint32_t U32(size_t off) const;
    int S16(size_t off) const;
    unsigned U8(size_t off) const;
    void Destroy() { image.clear(); }
};

// Parses a file; null on failure with the reason in *error ("Can't stat() file.", "Can't open
// file.", "Trouble reading file.", "Bad magic number.", "Bad block size."). A multi-sheet file
// sets the warning in *warning (and *error) and is still read.
sBinaryVRKsch* ReadBinaryVRKschematicFile(const char* path, const char** error,
                                          const char** warning);
// The same from a byte image.
sBinaryVRKsch* ParseBinaryVRKschematic(std::vector<unsigned char> image, const char** error,
                                       const char** warning);
// Parses, reports, converts and completes the sheet; null after a reported failure.
sSchematic* ReadBinaryVRKschematic(const char* dir, const char* path, bool* missing, bool flag);
sSchematic* ConvertBinaryVRK3(const sBinaryVRKsch* file, const char* dir, bool* missing,
                              bool flag);
sSchematic* ConvertBinaryVRK(const sBinaryVRKsch* file, const char* dir, bool* missing,
                             bool flag);
unsigned BuildUINT16(const unsigned char* p, bool bigEndian);

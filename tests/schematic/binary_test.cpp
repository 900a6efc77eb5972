// The predecessor binary formats, written here by a small writer of the layout the readers
// expect, in both byte orders, and compared with their text twins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "schematic/ascfile.h"
#include "schematic/asyfile.h"
#include "schematic/binsch.h"
#include "schematic/binsym.h"
#include "schematic/messages.h"
#include "schematic/records.h"
#include "schematic_env.h"

using schtest::Capture;

namespace {

// Appends little- or big-endian fields to a byte image.
struct Bytes {
    // True puts the high byte of a field at the lower offset.
    bool big;
    std::vector<unsigned char> d;
    size_t Size() const { return d.size(); }
    void Pad(size_t n) { d.resize(d.size() + n, 0); }
    void U8At(size_t off, unsigned v) { d[off] = (unsigned char)v; }
    // Overwrites two bytes already in the image and does not grow it, so room must have been
    // padded first. For 0x1234 at offset 10, little-endian stores 0x34 then 0x12, big-endian 0x12
    // then 0x34.
    void U16At(size_t off, unsigned v) {
        d[off + (big ? 0 : 1)] = (unsigned char)(v >> 8);
        d[off + (big ? 1 : 0)] = (unsigned char)v;
    }
    void U32At(size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[off + (big ? 3 - i : i)] = (unsigned char)(v >> (8 * i));
    }
    // Copies the closing zero as well and lengthens the image when the text does not fit. Inside a
    // padded block the text must fit the padding, or the block would outgrow the size written in
    // its header.
    void TextAt(size_t off, const std::string& s) {
        if (d.size() < off + s.size() + 1) d.resize(off + s.size() + 1, 0);
        std::memcpy(&d[off], s.c_str(), s.size() + 1);
    }
};

// ---- Symbol ----------------------------------------------------------------------------------

std::vector<unsigned char> BinarySymbol(bool big, int version, int scale) {
    // The image is a 32-byte header followed by records linked by absolute byte offsets, with list
    // heads at 22 (pins), 24 (windows), 26 (graphics), 28 (texts) and 30 (attributes). No record
    // starts below 32, so a zero link can mark the end of a list.
    Bytes b{big, {}};
    b.Pad(32);
    const unsigned char magic[2][2] = {{0xAA, 0x55}, {0xAC, 0x57}};
    // Version 4 takes the second pair and any other version the first. The pair is swapped for
    // big-endian, so the mark alone tells a reader the byte order.
    const unsigned char* m = magic[version == 4];
    b.U8At(0, big ? m[1] : m[0]);
    b.U8At(1, big ? m[0] : m[1]);
    b.U16At(12, 1);  // COMPONENT
    // Each graphic holds its link at 0, its kind at 2 and 16-bit coordinates from 4. Two points
    // make 12 bytes; the arc has four and needs 20. The mask keeps negatives in two's complement:
    // -8 at scale 4 becomes -2, stored as 0xFFFE.
    auto graphic = [&](unsigned kind, std::vector<int> pts) {
        const size_t off = b.Size();
        b.Pad(kind == 4 ? 20 : 12);
        b.U16At(off + 2, kind);
        for (size_t i = 0; i < pts.size(); ++i) b.U16At(off + 4 + 2 * i, unsigned(pts[i] / scale) & 0xFFFF);
        return off;
    };
    const size_t g1 = graphic(1, {0, 0, 16, 32});
    const size_t g2 = graphic(2, {-8, -8, 8, 8});
    const size_t g5 = graphic(5, {0, 0, 4, 4});  // an unknown kind is skipped
    const size_t g3 = graphic(3, {0, 0, 32, 32});
    const size_t g4 = graphic(4, {0, 0, 32, 32, 32, 16, 0, 16});
    // Links are set once all offsets are known. The unknown kind sits in mid-list, so the circle
    // and the arc behind it are found only if the reader steps over it and goes on. The arc's own
    // link stays 0 and ends the list.
    b.U16At(g1, unsigned(g2));
    b.U16At(g2, unsigned(g5));
    b.U16At(g5, unsigned(g3));
    b.U16At(g3, unsigned(g4));
    b.U16At(26, unsigned(g1));
    const size_t t = b.Size();
    b.Pad(16);
    b.U16At(t + 2, 4 / scale);
    b.U16At(t + 4, 8 / scale);
    // The value is 68: 4 in the low bits and 2 from bit 5 up, which the twin spells "Left 2". The
    // next byte is the text length without its closing zero.
    b.U8At(t + 6, 4 | (2 << 5));
    b.U8At(t + 7, 5);
    b.TextAt(t + 8, "hello");
    b.U16At(28, unsigned(t));
    auto window = [&](int x, int y, unsigned code, unsigned number) {
        const size_t off = b.Size();
        b.Pad(8);
        b.U16At(off + 2, unsigned(x / scale));
        b.U16At(off + 4, unsigned(y / scale));
        b.U8At(off + 6, code);
        b.U8At(off + 7, number);
        return off;
    };
    // The third window has number 250 and no line in the twin, so the reader must drop it, and
    // without a message. The code 4 leaves the bits from 5 up at zero, yet the twin still expects
    // size 2.
    const size_t w1 = window(24, 8, 4, 0), w2 = window(24, 40, 4, 3), w3 = window(0, 0, 4, 250);
    b.U16At(w1, unsigned(w2));
    b.U16At(w2, unsigned(w3));
    b.U16At(24, unsigned(w1));
    auto value = [&](unsigned id, const std::string& s) {
        const size_t off = b.Size();
        b.Pad(4 + s.size() + 1);
        b.U8At(off + 2, id);
        b.U8At(off + 3, unsigned(s.size()));
        b.TextAt(off + 4, s);
        return off;
    };
    // Id 38 has no line in the twin either, so "*bogus" must vanish silently while Prefix and
    // Value are kept.
    const size_t v1 = value(8, "R"), v2 = value(3, "1k"), v3 = value(38, "*bogus");
    b.U16At(v1, unsigned(v2));
    b.U16At(v2, unsigned(v3));
    b.U16At(30, unsigned(v1));
    // Pads the text with at least one zero up to an even length: "'B" takes 4 bytes and "1" takes
    // 2. The copy leaves out the closing zero because the padding already supplies it.
    auto pinString = [&](unsigned kind, const std::string& s) {
        const size_t off = b.Size();
        b.Pad(4 + (s.size() % 2 == 0 ? s.size() + 2 : s.size() + 1));
        b.U8At(off + 2, kind);
        b.U8At(off + 3, unsigned(s.size()));
        std::memcpy(&b.d[off + 4], s.data(), s.size());
        return off;
    };
    // Writes the name string, then the order string of kind '&', then the 10-byte pin that points
    // at the name. The label offset is scaled like a coordinate, so 8 is stored as 2 at scale 4.
    auto pin = [&](int x, int y, const std::string& name, const std::string& order, unsigned just,
                   unsigned labelOffset) {
        const size_t n = pinString(0, name), o = pinString('&', order);
        b.U16At(n, unsigned(o));
        b.U16At(o, unsigned(o));  // a string naming itself ends the list
        const size_t off = b.Size();
        b.Pad(10);
        b.U16At(off + 2, unsigned(x / scale));
        b.U16At(off + 4, unsigned(y / scale));
        b.U16At(off + 6, unsigned(n));
        b.U8At(off + 8, labelOffset / scale);
        b.U8At(off + 9, just);
        return off;
    };
    // The second pin is built first, so the list runs backwards through the image and the twin's
    // order can come only from the links. The last pin ends the list by naming itself, as the
    // strings do. The twin shows the leading apostrophe of "'B" as an underscore.
    const size_t p2 = pin(0, 64, "'B", "2", 4, 8), p1 = pin(0, 0, "A", "1", 0, 0);
    b.U16At(p1, unsigned(p2));
    b.U16At(p2, unsigned(p2));
    b.U16At(22, unsigned(p1));
    return b.d;
}

// This text is not compared directly. It is read and written again, and that output is the
// expected value, so its line ends and spelling need not match the writer's.
const char kSymbolTwin[] =
    "Version 4\r\nSymbolType COMPONENT\r\nLINE Normal 0 0 16 32\r\nRECTANGLE Normal -8 -8 8 8\r\n"
    "CIRCLE Normal 0 0 32 32\r\nARC Normal 0 0 32 32 32 16 0 16\r\nTEXT 4 8 Left 2 hello\r\n"
    "WINDOW 0 24 8 Left 2\r\nWINDOW 3 24 40 Left 2\r\nSYMATTR Prefix R\r\nSYMATTR Value 1k\r\n"
    "PIN 0 0 NONE 0\r\nPINATTR PinName A\r\nPINATTR SpiceOrder 1\r\nPIN 0 64 LEFT 8\r\n"
    "PINATTR PinName _B\r\nPINATTR SpiceOrder 2\r\n";

std::string WrittenSymbol(const sSymbol& sym) {
    return Capture([&](FILE* f) { WriteASCIIsymbol(f, &sym); });
}

}  // namespace

TEST(BinarySymbol, BothByteOrdersAndVersionsReadLikeTheTextTwin) {
    FILE* f = std::tmpfile();
    std::fwrite(kSymbolTwin, 1, sizeof kSymbolTwin - 1, f);
    sSymbol twin = {};
    ReadSymbol(f, &twin, true);
    std::fclose(f);
    const std::string expected = WrittenSymbol(twin);
    DestroyOneSymbol(&twin);
    for (bool big : {false, true})
        for (int version : {3, 4}) {
            MessageCollector messages;
            // Version 3 is paired with coordinates divided by 4 and version 4 with whole ones, so
            // both must give the same text. Coordinates in the image must stay multiples of 4, or
            // the division would lose part of them.
            const auto image = BinarySymbol(big, version, version == 3 ? 4 : 1);
            sSymbol sym = {};
            ASSERT_TRUE(ReadBinarySymbolImage(image.data(), image.size(), &sym));
            // Holds for the version 3 images too: the symbol reports 4 whichever mark was read.
            EXPECT_EQ(sym.version, 4);
            EXPECT_EQ(sym.type, kSymComponent);
            EXPECT_EQ(WrittenSymbol(sym), expected) << big << version;
            EXPECT_TRUE(messages.messages().empty());
            // Through a file, read to its end.
            FILE* file = std::tmpfile();
            std::fwrite(image.data(), 1, image.size(), file);
            std::rewind(file);
            sSymbol again = {};
            EXPECT_TRUE(ReadBinarySymbol(file, &again, 0));
            std::rewind(file);
            sSymbol tooLong = {};
            // One byte more than the file holds must fail, where a length of 0 above meant reading
            // to the end.
            EXPECT_FALSE(ReadBinarySymbol(file, &tooLong, long(image.size()) + 1));
            std::fclose(file);
            EXPECT_EQ(WrittenSymbol(again), expected);
            DestroyOneSymbol(&again);
            DestroyOneSymbol(&tooLong);
            DestroyOneSymbol(&sym);
        }
}

TEST(BinarySymbol, BadAndDamagedFiles) {
    auto image = BinarySymbol(false, 4, 1);
    sSymbol sym = {};
    // One byte short of the 32-byte header.
    EXPECT_FALSE(ReadBinarySymbolImage(image.data(), 31, &sym));
    auto bad = image;
    // 0xAC followed by 0x56 matches neither mark in either byte order.
    bad[1] = 0x56;
    EXPECT_FALSE(ReadBinarySymbolImage(bad.data(), bad.size(), &sym));
    // Lists that loop back or run off the end stop inside the file.
    auto loop = image;
    // The image is little-endian, so the head of the graphics list is put together low byte first.
    // Writing that same offset into the first record's link makes the line its own successor; it
    // must be read once and the walk must stop.
    const unsigned first = loop[26] | loop[27] << 8;
    loop[first] = loop[26];
    loop[first + 1] = loop[27];
    EXPECT_TRUE(ReadBinarySymbolImage(loop.data(), loop.size(), &sym));
    EXPECT_EQ(sym.nLines, 1u);
    DestroyOneSymbol(&sym);
    // From 32 bytes up the header is whole, so a cut image is still accepted, with whatever
    // records remain.
    for (size_t cut = 32; cut < image.size(); cut += 7) {
        MessageCollector quiet;
        sSymbol part = {};
        EXPECT_TRUE(ReadBinarySymbolImage(image.data(), cut, &part));
        DestroyOneSymbol(&part);
    }
    // The same pin order twice is reported outside the compatible mode.
    MessageCollector messages;
    auto dup = image;
    // Finds the string of kind '&', length 1 and text "2", and gives it the order the other pin
    // already has.
    for (size_t i = 0; i + 1 < dup.size(); ++i)
        if (dup[i] == '&' && dup[i + 1] == 1 && dup[i + 2] == '2') dup[i + 2] = '1';
    sSymbol d = {};
    std::strcpy(d.name, "dup");
    EXPECT_TRUE(ReadBinarySymbolImage(dup.data(), dup.size(), &d));
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0], "Symbol \"dup\" incorrectly defined.\n  Duplicate pin number: 1");
    DestroyOneSymbol(&d);
}

// ---- Schematic -------------------------------------------------------------------------------

namespace {

// The offsets of the instance block and of the attribute strings let a test damage one record
// without working out the layout again.
struct SheetImage {
    std::vector<unsigned char> bytes;
    size_t instancesAt = 0, stringsAt = 0;
};

// Blocks lie end to end in the order of the calls below, and no block's position is stored, so
// moving or resizing one shifts everything after it. Records refer to each other by numbers
// counted from 1, with 0 for none.
SheetImage BinarySheet(bool big, char format, const std::string& net = "out") {
    const int s = format == 'v' ? 4 : 1;  // 'v' stores quarter units
    Bytes b{big, {}};
    b.Pad(44);
    // Big-endian starts with 0x27 and then the format letter. Little-endian starts with the letter
    // and leaves the second byte 0.
    if (big) {
        b.U8At(0, 0x27);
        b.U8At(1, (unsigned char)format);
    } else {
        b.U8At(0, (unsigned char)format);
    }
    b.U16At(10, 1);
    b.U16At(12, 1);
    b.U16At(32, 880);
    b.U16At(34, 680);
    // Record 0 serves as the block's header, with the count at 0 and the record size at 6. Two
    // records of 28 bytes thus take 84, with the data at 28 and 56, and an empty block still takes
    // one record.
    auto fixed = [&](unsigned recordSize, unsigned count) {
        const size_t at = b.Size();
        b.Pad(size_t(recordSize) * (count + 1));
        b.U16At(at, count);
        b.U16At(at + 6, recordSize);
        return at;
    };
    const size_t nets = fixed(16, 1);
    b.U16At(nets + 16 + 2, 1);
    b.U16At(nets + 16 + 6, 2);
    const size_t members = fixed(8, 1);
    b.U16At(members + 8 + 2, 1);
    b.U32At(members + 8 + 4, 1);
    fixed(10, 0);
    const size_t symbols = fixed(20, 1);
    b.U16At(symbols + 20 + 2, 1);
    // String handles count units of 4 bytes from the start of their block. The 8-byte block header
    // fills units 0 and 1, so 2 is the first string, here the library path, which must come out as
    // plain "res".
    b.U16At(symbols + 20 + 16, 2);
    const size_t inst = fixed(28, 2);
    // The first instance links to the second, whose own link stays 0. Their attribute handles 2
    // and 6 lead to the strings "R1" and "R2" below.
    b.U16At(inst + 28 + 0, 2);
    b.U16At(inst + 28 + 8, 16 / s);
    b.U16At(inst + 28 + 10, 80 / s);
    b.U16At(inst + 28 + 22, 2);
    b.U16At(inst + 56 + 8, 96 / s);
    b.U16At(inst + 56 + 10, 80 / s);
    b.U16At(inst + 56 + 22, 6);
    b.U16At(inst + 56 + 24, 1);
    b.U8At(inst + 56 + 27, 1);
    fixed(8, 0);
    const size_t windows = fixed(8, 1);
    b.U16At(windows + 8 + 2, 32 / s);
    b.U16At(windows + 8 + 4, 56 / s);
    b.U8At(windows + 8 + 6, 8 | 16 | (2 << 5));
    b.U8At(windows + 8 + 7, 0);
    // The size in this block and in the drawing block counts its own two bytes: 4 here is an empty
    // block, and 28 below is 2 + 12 + 14.
    const size_t variable = b.Size();
    b.Pad(4);
    b.U16At(variable, 4);
    const size_t drawing = b.Size();
    b.Pad(2 + 12 + 14);
    b.U16At(drawing, 28);
    b.U16At(drawing + 2 + 2, 1);
    b.U16At(drawing + 2 + 4, 160 / s);
    b.U16At(drawing + 2 + 6, 16 / s);
    b.U16At(drawing + 2 + 8, 240 / s);
    b.U16At(drawing + 2 + 10, 16 / s);
    // The heads of the line and text lists are byte offsets from the start of the drawing block,
    // here 2 and, further down, 14.
    b.U16At(36, 2);
    b.U16At(drawing + 14 + 2, 16 / s);
    b.U16At(drawing + 14 + 4, 200 / s);
    b.U8At(drawing + 14 + 6, 4 | (2 << 5));
    b.TextAt(drawing + 14 + 8, "!.op");
    b.U16At(38, 14);
    const size_t nodes = fixed(16, 3);
    b.U16At(nodes + 16 + 0, 2);
    b.U16At(nodes + 16 + 4, 16 / s);
    b.U16At(nodes + 16 + 6, 64 / s);
    b.U16At(nodes + 16 + 10, 1);
    b.U32At(nodes + 16 + 12, 1);
    // The first node's link gives the wire from 16,64 to 96,64. From the second, the tap covers
    // 96,64 to 112,80, so the diagonal wire to the third node at 128,96 starts only at 112,80 in
    // the twin.
    b.U16At(nodes + 32 + 4, 96 / s);
    b.U16At(nodes + 32 + 6, 64 / s);
    b.U16At(nodes + 32 + 10, 1);
    b.U32At(nodes + 32 + 12, 16 | 1u << 15 | 1u << 21 | 2u << 22);  // a bus tap south-east
    b.U16At(nodes + 48 + 4, 128 / s);
    b.U16At(nodes + 48 + 6, 96 / s);
    b.U16At(nodes + 48 + 10, 1);
    // Unlike the fixed blocks, the count here includes the header, so a count of 2 is an empty
    // block of 8 bytes. A string has its link at 0, an attribute id at 2 and zero-ended text from
    // 3.
    auto strings = [&](unsigned count) {
        const size_t at = b.Size();
        b.Pad(size_t(count) * 4);
        b.U16At(at, count);
        b.U16At(at + 6, 4);
        return at;
    };
    const size_t s1 = strings(6);
    b.TextAt(s1 + 8 + 3, "C:\\lib\\res");
    const size_t s2 = strings(8);
    // Chains "R1" to unit 4, the string "1k" with id 3, which becomes the Value line of the same
    // instance.
    b.U16At(s2 + 8, 4);
    b.U8At(s2 + 8 + 2, 0);
    b.TextAt(s2 + 8 + 3, "R1");
    b.U8At(s2 + 16 + 2, 3);
    b.TextAt(s2 + 16 + 3, "1k");
    b.U8At(s2 + 24 + 2, 0);
    b.TextAt(s2 + 24 + 3, "R2");
    // The name needs 8 header bytes, 3 before the text and 1 closing zero, so its length plus 12.
    // For "out" that is 15 bytes, giving 4 units or 16 bytes. Too few units would let the text run
    // past the counted size.
    const size_t s3 = strings(unsigned(net.size() + 12) / 4 + 1);
    b.TextAt(s3 + 8 + 3, net);
    strings(2);
    strings(2);
    return {b.d, inst, s2};
}

// The test demands that the writer reproduce this text exactly, so the order of lines and the
// spacing must be the writer's own.
const char kSheetTwin[] =
    "Version 4\nSHEET 1 880 680\nWIRE 96 64 16 64\nWIRE 112 80 128 96\nFLAG 96 64 out\n"
    "IOPIN 96 64 Out\nBUSTAP 96 64 112 80\n"
    "SYMBOL res 16 80 R0\nSYMATTR InstName R1\nSYMATTR Value 1k\nSYMBOL res 96 80 R90\n"
    "WINDOW 0 32 56 VTop 2\nSYMATTR InstName R2\nTEXT 16 200 Left 2 !.op\n"
    "LINE Normal 160 16 240 16\n";

std::string WrittenSheet(const sSchematic* sch) {
    return Capture([&](FILE* f) { WriteSchematic(f, sch); });
}

// Returns null with the error set when parsing refuses the image. The parsed file is deleted here,
// and the caller must destroy the returned sheet. Any warning is dropped, so a test that wants it
// has to call the parser itself.
sSchematic* Convert(const std::vector<unsigned char>& image, const char** error) {
    const char* warning = nullptr;
    sBinaryVRKsch* file = ParseBinaryVRKschematic(image, error, &warning);
    if (!file) return nullptr;
    sSchematic* sch = file->format == 'v' ? ConvertBinaryVRK3(file, nullptr, nullptr, false)
                                          : ConvertBinaryVRK(file, nullptr, nullptr, false);
    delete file;
    return sch;
}

}  // namespace

TEST(BinarySchematic, BothByteOrdersAndFormatsReadLikeTheTextTwin) {
    FILE* f = std::tmpfile();
    std::fwrite(kSheetTwin, 1, sizeof kSheetTwin - 1, f);
    sSchematic* twin = ReadSchematic(f, nullptr, nullptr, false);
    std::fclose(f);
    ASSERT_NE(twin, nullptr);
    const std::string expected = WrittenSheet(twin);
    ASSERT_EQ(expected, kSheetTwin);
    DestroySchematic(twin, true);
    for (char format : {'x', 'y', 'v'})
        for (bool big : {false, true}) {
            MessageCollector messages;
            const char* error = nullptr;
            sSchematic* sch = Convert(BinarySheet(big, format).bytes, &error);
            ASSERT_NE(sch, nullptr) << format << big << (error ? error : "");
            EXPECT_EQ(sch->version, 4);
            EXPECT_EQ(WrittenSheet(sch), expected) << format << big;
            EXPECT_EQ(sch->flag[0].port, 2u);
            EXPECT_STREQ(sch->comp[1].symbolName, "res");
            EXPECT_TRUE(messages.messages().empty());
            DestroySchematic(sch, true);
        }
    // A net name of any length is kept whole (the format ends names with a zero byte).
    std::string longName;
    // Alternates one-byte and two-byte characters, 3000 bytes in all, so a name cut short or split
    // inside a character would show.
    for (int i = 0; i < 2000; ++i) longName += i % 2 ? "\xc3\xa9" : "n";
    const char* error = nullptr;
    sSchematic* named = Convert(BinarySheet(false, 'x', longName).bytes, &error);
    ASSERT_NE(named, nullptr) << (error ? error : "");
    EXPECT_EQ(named->flag[0].name, longName);
    // (the sheet grows to hold the long label's text)
    EXPECT_NE(WrittenSheet(named).find("\nFLAG 96 64 " + longName + "\nIOPIN 96 64 Out\n"),
              std::string::npos);
    DestroySchematic(named, true);
    // Through the file reader and LoadBinaryVRKschematic.
    schtest::TempDir dir;
    const auto image = BinarySheet(true, 'x').bytes;
    // Built from the iterator pair because the image is full of zero bytes that would end a C
    // string.
    schtest::WriteBytes(dir / "old.sch", std::string(image.begin(), image.end()));
    sSchematic* sch = LoadBinaryVRKschematic(nullptr, (dir / "old.sch").c_str(), nullptr, false);
    ASSERT_NE(sch, nullptr);
    EXPECT_EQ(std::string(sch->path), dir / "old.sch");
    DestroySchematic(sch, true);
}

TEST(BinarySchematic, DamagedFilesAreRefused) {
    const auto good = BinarySheet(false, 'x');
    struct Case {
        std::vector<unsigned char> image;
        const char* error;
    };
    std::vector<Case> cases;
    auto longer = good.bytes;
    // The blocks must fill the file exactly, so one byte too many is refused just like one too
    // few.
    longer.push_back(0);
    cases.push_back({longer, "Bad block size."});
    cases.push_back({std::vector<unsigned char>(good.bytes.begin(), good.bytes.end() - 1),
                     "Bad block size."});
    auto letter = good.bytes;
    letter[0] = 'w';
    cases.push_back({letter, "Bad magic number."});
    auto claims = good.bytes;
    // Offset 44 is the first byte after the header, where the net block keeps its count; its
    // record size is 6 bytes further on.
    claims[44] = 200;  // more nets than the file holds
    cases.push_back({claims, "Bad block size."});
    auto size = good.bytes;
    size[44 + 6] = 12;  // a record size that is not the block's
    cases.push_back({size, "Bad block size."});
    // A one-byte image gets the same message as a file that does not exist, while the 30-byte one
    // is refused for its block size.
    cases.push_back({{'x'}, "Can't stat() file."});
    cases.push_back({std::vector<unsigned char>(good.bytes.begin(), good.bytes.begin() + 30),
                     "Bad block size."});
    for (const Case& c : cases) {
        const char* error = nullptr;
        EXPECT_EQ(Convert(c.image, &error), nullptr);
        EXPECT_STREQ(error, c.error);
    }
    MessageCollector messages;
    EXPECT_EQ(ReadBinaryVRKschematic(nullptr, "/nonexistent/x.sch", nullptr, false), nullptr);
    EXPECT_EQ(messages.messages().back(), "Can't stat() file.");
}

TEST(BinarySchematic, WildHandlesAndLoopsStayInsideTheFile) {
    const auto good = BinarySheet(false, 'y');
    auto wild = good.bytes;
    // Instance 1: attribute handle far outside its block, next instance pointing at itself.
    wild[good.instancesAt + 28 + 22] = 0xFF;
    // Both bytes together make handle 65535, about 262 KB into a block of 32 bytes.
    wild[good.instancesAt + 28 + 23] = 0xFF;
    // Writing the low byte is enough, since the link was 2 and its high byte is already 0. The
    // self link hides the second instance, hence the single component expected below.
    wild[good.instancesAt + 28 + 0] = 1;
    // A chained attribute string that leads back to itself.
    wild[good.stringsAt + 8] = 2;
    wild[good.stringsAt + 9] = 0;
    MessageCollector messages;
    const char* error = nullptr;
    sSchematic* sch = Convert(wild, &error);
    ASSERT_NE(sch, nullptr);
    EXPECT_EQ(sch->nComps, 1u);
    DestroySchematic(sch, true);
    // A multi-sheet mark is a warning only.
    auto multi = good.bytes;
    multi[8] = 1;
    const char* warning = nullptr;
    sBinaryVRKsch* file = ParseBinaryVRKschematic(multi, &error, &warning);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(warning, nullptr);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the wording free.
    EXPECT_EQ(std::string(warning).rfind("This is a multi-sheet schematic.", 0), 0u);
    delete file;
}

TEST(BinaryFormats, EveryTruncationAndCorruptedByteStaysInsideTheFile) {
    MessageCollector quiet;
    const auto sheet = BinarySheet(true, 'x').bytes;
    // Starts with an empty image. Every proper prefix must be refused with an error set, because
    // the blocks no longer add up to the file's size.
    for (size_t cut = 0; cut < sheet.size(); ++cut) {
        const char* error = nullptr;
        EXPECT_EQ(Convert(std::vector<unsigned char>(sheet.begin(), sheet.begin() + cut), &error),
                  nullptr);
        EXPECT_NE(error, nullptr) << cut;
    }
    // Starts at 2 to leave the mark intact, since damage there would end the parse before it
    // reached the blocks. Refusal and conversion are both accepted; what counts is that each run
    // returns.
    for (size_t i = 2; i < sheet.size(); ++i)
        for (unsigned char v : {0x00, 0x01, 0x7F, 0xFF}) {
            auto damaged = sheet;
            damaged[i] = v;
            const char* error = nullptr;
            if (sSchematic* sch = Convert(damaged, &error)) DestroySchematic(sch, true);
        }
    const auto symbol = BinarySymbol(false, 4, 1);
    for (size_t i = 2; i < symbol.size(); ++i)
        for (unsigned char v : {0x00, 0x01, 0x7F, 0xFF}) {
            auto damaged = symbol;
            damaged[i] = v;
            sSymbol sym = {};
            // The result is ignored on purpose, and the symbol is destroyed either way, which
            // relies on it having been zeroed before the read.
            ReadBinarySymbolImage(damaged.data(), damaged.size(), &sym);
            DestroyOneSymbol(&sym);
        }
}

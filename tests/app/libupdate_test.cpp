// The model-library update against a local HTTP server: the manifest and its checksums, the
// downloads and merges, every failure message, and the path rules that keep the update inside
// the user's folders.
#include "cmpdb/compdb.h"
#include "app/download.h"
#include "app/libupdate.h"
#include "app_fixture.h"
#include "../cmpdb/cmpdb_fixture.h"
#include "settings/folders.h"
#include "update_server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

using namespace apptest;

// ---- The four checksums, computed here on their own -----------------------------------------

// CRC-16/ARC bit by bit; the update's table differs from the published one in the entries whose
// index has 15 as its high nibble (0x4600 in place of 0x4400 is XORed in).
uint16_t Crc16Step(uint16_t crc, unsigned char b) {
    // The table entry for index t is built in eight shift steps instead of being looked up, so the
    // test shares no table with the code it checks. Example: from crc 0, 'a' (0x61) gives index
    // 0x61 and entry 0xE8C1, which is also the result because crc >> 8 is 0.
    unsigned t = (crc ^ b) & 0xFF;
    uint16_t entry = uint16_t(t);
    for (int k = 0; k < 8; k++) entry = (entry & 1) ? uint16_t((entry >> 1) ^ 0xA001) : uint16_t(entry >> 1);
    // Indexes 0xF0 to 0xFF take the altered entry. Flipping bit 9 turns 0x4400 into 0x4600 and
    // back, so the XOR covers entries with that bit set as well as clear.
    if ((t >> 4) == 15) entry ^= 0x0200;
    return uint16_t((crc >> 8) ^ entry);
}

// What a manifest line says about a file's content. After the length, the fields stand in the same
// order as the four results of CheckSum (sums[0] to sums[3]) and the four hexadecimal fields that
// List writes.
struct Sums {
    uint32_t length, crcPair, fold, rotating, crc32;
};

// Computes the length and the four sums from the uncompressed bytes in memory. The CRC pair and
// the fold work in blocks, the rotating sum and the zlib CRC run straight through. Empty data
// skips the loops and gives zero for every field.
Sums Expected(const std::string& data) {
    Sums s{uint32_t(data.size()), 0, 0, 0, 0};
    // Two CRCs run side by side, one for the bytes at even positions and one for those at odd
    // positions. They are declared outside the loop because they carry on from block to block,
    // while x below starts again at 0 in each block.
    uint16_t even = 0, odd = 0;
    // The block length matters to the result. 8191 is odd, so byte 8191 of the file is position 0
    // of the second block and goes to the even CRC although its file offset is odd. It also leaves
    // three bytes after the last whole word of a full block.
    for (size_t block = 0; block < data.size(); block += 8191) {
        size_t n = std::min<size_t>(8191, data.size() - block);
        const unsigned char* b = reinterpret_cast<const unsigned char*>(data.data()) + block;
        int32_t x = 0;
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            uint32_t w;
            memcpy(&w, b + i, 4);  // little-endian machine
            // Example: the bytes F3 FF 80 7F 00 give the word 0x7F80FFF3 and one tail byte 0, so x
            // stays 0x7F80FFF3.
            x ^= int32_t(w);
        }
        // The tail bytes are sign-extended before the XOR: a tail byte 0x80 enters as 0xFFFFFF80
        // and flips the upper 24 bits too. Reading them as unsigned would give another fold for
        // such files.
        for (; i < n; i++) x ^= int32_t(static_cast<signed char>(b[i]));
        // x is signed, so the right shifts copy the sign bit down. The x of the example above,
        // 0x7F80FFF3, folds to 0x7FFF00F3; a negative x would bring ones in from the left. The
        // folds of the blocks are XORed together.
        s.fold ^= uint32_t(x ^ (x >> 8) ^ (x >> 16) ^ (x >> 24));
        for (size_t j = 0; j < n; j++) (j % 2 ? odd : even) = Crc16Step(j % 2 ? odd : even, b[j]);
    }
    // The even positions go to the upper half and the odd ones to the lower half. For "abc" the
    // even CRC over a and c is 0xB969 and the odd one over b is 0xE981, which makes 0xB969E981.
    s.crcPair = uint32_t(odd) + (uint32_t(even) << 16);
    for (size_t i = 0; i < data.size(); i++) {
        // 64 bits keep both shifts defined: for every 32nd byte r is 0 and the right shift is by
        // 32, which a 32-bit value does not allow. There the byte is added unrotated.
        uint64_t v = static_cast<unsigned char>(data[i]);
        unsigned r = unsigned((i + 1) % 32);
        // A 32-bit left rotation of the byte by its position counted from 1, added modulo 2^32. At
        // position 31 the byte 3 becomes 0x80000001: the cast drops the bit pushed past bit 31 and
        // the right shift brings it back as bit 0.
        s.rotating += uint32_t((v << r) | (v >> (32 - r)));
    }
    s.crc32 = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    return s;
}

// Upper-case digits without prefix or leading zeros, so 0 becomes "0" and the field in the
// manifest line is not left empty.
std::string Hex(uint32_t v) {
    char t[16];
    snprintf(t, sizeof t, "%X", v);
    return t;
}

std::string Gzip(const std::string& data) {
    // One deflate call has to finish the whole stream, so the buffer must hold the worst case.
    // compressBound is meant for the zlib wrapper; the extra 64 bytes leave room for the larger
    // gzip header and trailer.
    std::vector<Bytef> out(compressBound(uLong(data.size())) + 64);
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own. The zeroed
    // z_stream selects zlib's default allocator.
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = (Bytef*)data.data();
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    std::string gz(reinterpret_cast<char*>(out.data()), z.total_out);
    deflateEnd(&z);
    return gz;
}

// Compares CheckSum, which reads a file, with Expected, which works on the same bytes in memory.
TEST(LibUpdate, ChecksumsOfFixtureFiles) {
    TempDir tmp;
    std::string big;
    // 20000 bytes are two full blocks and one of 3618, so the carrying CRCs, the restarted fold
    // and tails of three and two bytes are covered.
    for (int i = 0; i < 20000; i++) big += char((i * 7919 + i / 13) & 0xFF);  // three blocks
    // The fourth string starts with F3 and FF, the first bytes of the even and odd CRC, so both
    // begin with an altered table entry. It ends in a zero byte, hence the explicit length 5.
    const std::vector<std::string> files = {"", std::string("\x01\x01", 2), "abc",
                                            std::string("\xF3\xFF\x80\x7F\x00", 5), big};
    for (size_t k = 0; k < files.size(); k++) {
        fs::path p = tmp.path() / ("f" + std::to_string(k));
        WriteFile(p, files[k]);
        uint32_t sums[4];
        // Starts as the opposite of the expected answer, so that CheckSum has to set it. The flag
        // is what tells an empty file from a missing one, since both return length 0.
        bool opened = false;
        Sums e = Expected(files[k]);
        EXPECT_EQ(CheckSum(p.c_str(), sums, &opened), e.length) << k;
        EXPECT_TRUE(opened);
        EXPECT_EQ(sums[0], e.crcPair) << k;
        EXPECT_EQ(sums[1], e.fold) << k;
        EXPECT_EQ(sums[2], e.rotating) << k;
        EXPECT_EQ(sums[3], e.crc32) << k;
    }
    // Values the description gives: 1, 1 rotate to 2 + 4; the pair of a, b, c.
    uint32_t sums[4];
    CheckSum((tmp.path() / "f1").c_str(), sums);
    EXPECT_EQ(sums[2], 6u);
    CheckSum((tmp.path() / "f2").c_str(), sums);
    uint16_t ac = Crc16Step(Crc16Step(0, 'a'), 'c'), b = Crc16Step(0, 'b');
    EXPECT_EQ(sums[0], (uint32_t(ac) << 16) + b);
    bool opened = true;
    EXPECT_EQ(CheckSum((tmp.path() / "missing").c_str(), sums, &opened), 0u);
    EXPECT_FALSE(opened);
}

// Pins down how lenient the field reader is: an optional 0x after any shown number of zeros,
// either letter case, and an end at the first character that is no hexadecimal digit. A field
// without digits reads as 0.
TEST(LibUpdate, ManifestFields) {
    EXPECT_EQ(ReadHexField("0x1A2B"), ReadHexField("1A2B"));
    EXPECT_EQ(ReadHexField("1a2b"), 0x1A2Bu);
    EXPECT_EQ(ReadHexField("00X1f"), 0x1Fu);
    EXPECT_EQ(ReadHexField("12g4"), 0x12u);
    EXPECT_EQ(ReadHexField("zz"), 0u);
    ManifestLine line;
    EXPECT_FALSE(ParseManifestLine("", &line));
    EXPECT_FALSE(ParseManifestLine("# 1 0 0 0 0 0 0 ./lib/x", &line));
    EXPECT_FALSE(ParseManifestLine("1 0 0 0", &line));
    // The length is decimal and the sums hexadecimal. Tabs and blanks both separate fields, the
    // seventh field is passed over, and the path is the rest of the line: its blank stays,
    // backslashes become slashes and the carriage return goes.
    ASSERT_TRUE(ParseManifestLine("100\t1 0xFF a 0 DEAD 7 .\\lib\\sub\\my file.lib\r", &line));
    EXPECT_EQ(line.length, 100u);
    EXPECT_EQ(line.compressed, 1u);
    EXPECT_EQ(line.sums[0], 0xFFu);
    EXPECT_EQ(line.sums[1], 0xAu);
    EXPECT_EQ(line.sums[3], 0xDEADu);
    EXPECT_EQ(line.path, "./lib/sub/my file.lib");
}

TEST(LibUpdate, ErrorPagesAndGzipHeaders) {
    TempDir tmp;
    WriteFile(tmp.path() / "page",
              "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n"
              "<title>404 Not Found</title>\n</head></html>\n");
    // Same kind of first line as the 404 page but another title: the doctype alone must not make a
    // downloaded HTML file count as an error page.
    WriteFile(tmp.path() / "other", "<!DOCTYPE HTML PUBLIC x>\n<title>Found it</title>\n");
    WriteFile(tmp.path() / "gz", Gzip("hello"));
    // The right gzip magic and method, but only 3 of the 10 bytes that a gzip header has at least.
    WriteFile(tmp.path() / "short", "\x1F\x8B\x08");
    EXPECT_TRUE(Is404((tmp.path() / "page").c_str()));
    EXPECT_FALSE(Is404((tmp.path() / "other").c_str()));
    EXPECT_TRUE(GoodGzipHeader((tmp.path() / "gz").c_str()));
    EXPECT_FALSE(GoodGzipHeader((tmp.path() / "short").c_str()));
    EXPECT_FALSE(GoodGzipHeader((tmp.path() / "page").c_str()));
}

// ---- Whole updates ----------------------------------------------------------------------------

class Recorder : public UpdateReporter {
public:
    // Kept in order of arrival, so texts.back() is the status the user is left with.
    std::vector<std::string> texts;
    int busy = 0;
    void Status(const char* text) override { texts.push_back(text); }
    // Counts up and down instead of storing the last value, so a Busy(true) without its
    // Busy(false) shows as a total other than 0, on failing updates too.
    void Busy(bool b) override { busy += b ? 1 : -1; }
    bool Saw(const std::string& t) const {
        for (const auto& x : texts)
            if (x == t) return true;
        return false;
    }
};

// A user with folders, an installation and a server folder.
struct UpdateWorld {
    // Must stay the first member: members are initialised in the order of declaration and the
    // paths and environment values below are made from it.
    TempDir tmp;
    fs::path server = tmp.path() / "server";
    fs::path docs = tmp.path() / "docs" / "Corvena";
    fs::path lib = tmp.path() / "data" / "corvena";
    fs::path inst = tmp.path() / "inst";
    std::string manifest;
    ScopedEnv home{"HOME", tmp.path().string()};
    ScopedEnv xdocs{"XDG_DOCUMENTS_DIR", (tmp.path() / "docs").string()};
    ScopedEnv xdata{"XDG_DATA_HOME", (tmp.path() / "data").string()};

    // The environment members are already in place when this body runs, so the folders are set up
    // with HOME and the XDG variables pointing into the temporary folder.
    UpdateWorld() {
        fs::create_directories(inst / "bin");
        fs::create_directories(inst / "examples");
        fs::create_directories(inst / "lib");
        SetUpFolders((inst / "bin" / "corvena").string(), nullptr);
        // These three are globals and the world does not put them back; each new world sets them
        // again.
        ModelUpdateFinalPause = 0;
        ModelUpdateStallSeconds = 10;
        ModelUpdateTotalSeconds = 30;
    }
    // A file served and listed; content is what the manifest describes, served gzip'd when
    // compressed (twice with twice).
    void Serve(const std::string& path, const std::string& content, bool compressed = false,
               bool twice = false) {
        // The sums describe the unpacked content even when the served bytes are gzip'd. Double
        // compression is not visible in the manifest: the flag is still 1 and the name still gets
        // a single .gz.
        Sums s = Expected(content);
        List(s, compressed, path);
        std::string body = compressed ? Gzip(content) : content;
        if (twice) body = Gzip(body);
        // substr(2) cuts the leading "./", so path must begin with it.
        WriteFile(server / "fieldsyncXVII" / (path.substr(2) + (compressed ? ".gz" : "")), body);
    }
    // Adds a manifest line without putting a file on the server. Used alone, it describes a file
    // that is missing or differs from what is served. The content "abc" gives "3 0 B969E981 0x60
    // 562 352441C2 3 " and the path; only the fold has the 0x prefix, so both spellings reach the
    // parser.
    void List(const Sums& s, bool compressed, const std::string& path) {
        manifest += std::to_string(s.length) + " " + (compressed ? "1" : "0") + " " +
                    Hex(s.crcPair) + " 0x" + Hex(s.fold) + " " + Hex(s.rotating) + " " +
                    Hex(s.crc32) + " 3 " + path + "\n";
    }
    // Overwrites whatever release.log.gz is there, so a test that supplies its own must not call
    // this or Update.
    void Publish() { WriteFile(server / "fieldsyncXVII" / "release.log.gz", Gzip(manifest)); }
    // Returns what RunModelUpdate returns: an empty string on success, else the message that ended
    // the update. The server lives only as long as this call, so ModelUpdateServer is out of date
    // afterwards and a later run needs its own server.
    std::string Update(Recorder* r) {
        Publish();
        LocalHttpServer http(server.string());
        EXPECT_NE(http.port(), 0);
        ModelUpdateServer = http.url();
        return RunModelUpdate(r);
    }
};

TEST(LibUpdate, FilesThatDifferAreDownloadedAndDatabasesMerged) {
    UpdateWorld w;
    const std::string symbol = "Version 4\r\nSymbolType CELL\r\n";
    const std::string sub = std::string(3000, 'x') + "\n.subckt a 1 2\n.ends\n";
    const std::string same = "* already here\n";
    // The user's copy and the installation's copy both match the manifest, so there is no reason
    // to fetch this file.
    WriteFile(w.lib / "lib" / "sub" / "same.lib", same);
    WriteFile(w.inst / "lib" / "sub" / "same.lib", same);
    WriteFile(w.lib / "lib" / "cmp" / "standard.dio",
              "* mine\n.model MyDiode D(Is=1n mfg=Me)\n.model D1N914 D(Is=1p)\n");
    // d1n914 differs from the user's D1N914 in case, and its text goes over a "+" continuation
    // line. The merge must match names without regard to case and write the model as one joined
    // line.
    const std::string releaseDb =
        "* release\n.model d1n914 D(Is=2.52n\n+ Rs=.568 mfg=Maker)\n.model NewOne D(Is=3n)\n";
    w.manifest = "# the release\n\n";
    w.Serve("./lib/sym/res.asy", symbol);
    w.Serve("./lib/sub/x.lib", sub, true);
    w.Serve("./lib/sub/twice.lib", sub, true, true);
    w.Serve("./lib/cmp/standard.dio", releaseDb, true);
    w.Serve("./examples/jigs/jig.asc", "Version 4\n");
    // Only the jigs folder of the examples is updated. This entry is passed over without ending
    // the update.
    w.Serve("./examples/other/x.asc", "skipped\n");
    // A request for this file would get a 404 and end the update with a message, so the empty
    // result below also shows that it was not requested.
    w.List(Expected(same), false, "./lib/sub/same.lib");  // not on the server: never fetched

    Recorder r;
    EXPECT_EQ(w.Update(&r), "");
    EXPECT_TRUE(r.Saw("Models successfully updated.")) << r.texts.back();
    EXPECT_EQ(r.busy, 0);
    EXPECT_TRUE(r.Saw("Downloading http://.../lib/sym/res.asy"));
    EXPECT_EQ(ReadFile(w.lib / "lib" / "sym" / "res.asy"), symbol);
    EXPECT_EQ(ReadFile(w.lib / "lib" / "sub" / "x.lib"), sub);
    EXPECT_EQ(ReadFile(w.lib / "lib" / "sub" / "twice.lib"), sub);
    EXPECT_EQ(ReadFile(w.lib / "lib" / "sub" / "same.lib"), same);
    EXPECT_EQ(ReadFile(w.docs / "examples" / "jigs" / "jig.asc"), "Version 4\n");
    EXPECT_FALSE(fs::exists(w.docs / "examples" / "other" / "x.asc"));
    // The installation is writable here: its copies are refreshed too.
    EXPECT_EQ(ReadFile(w.inst / "lib" / "sym" / "res.asy"), symbol);
    // The user's model stays, the release's model of the same name replaces the user's in place,
    // the new one is appended.
    std::string db = ReadFile(w.lib / "lib" / "cmp" / "standard.dio");
    size_t mine = db.find(".model MyDiode D(Is=1n mfg=Me)\n");
    size_t replaced = db.find(".model d1n914 D(Is=2.52n Rs=.568 mfg=Maker)\n");
    size_t added = db.find(".model NewOne D(Is=3n)\n");
    EXPECT_NE(mine, std::string::npos) << db;
    EXPECT_NE(replaced, std::string::npos) << db;
    EXPECT_NE(added, std::string::npos) << db;
    EXPECT_LT(mine, replaced);
    EXPECT_LT(replaced, added);
    // Is=1p occurred only in the user's D1N914, so its absence shows that the old model was
    // replaced and not kept beside the new one.
    EXPECT_EQ(db.find("Is=1p"), std::string::npos);
    EXPECT_TRUE(fs::exists(w.lib / "lib" / "cmp" / "standard.dio.bak"));
    EXPECT_FALSE(fs::exists(w.lib / "update"));
}

// The part numbers of a binary database of capacitors, inductors or resistors, in file order.
std::string DbParts(const fs::path& p, char kind) {
    // The reader hands over an array and its count, and each branch gives both back to the
    // matching free function once the part numbers are copied into the string. Beads are read with
    // the inductor functions, so they use 'L'.
    std::string list;
    uint32_t n = 0;
    auto add = [&](const char* pn) { list += std::string(list.empty() ? "" : " ") + pn; };
    if (kind == 'C') {
        sCap* r = ReadCAPdataBaseFile(p.c_str(), n);
        for (uint32_t i = 0; i < n; i++) add(r[i].pn);
        FreeCaps(r, n);
    } else if (kind == 'L') {
        sInd* r = ReadINDdataBaseFile(p.c_str(), n);
        for (uint32_t i = 0; i < n; i++) add(r[i].pn);
        FreeInds(r, n);
    } else {
        sRes* r = ReadRESdataBaseFile(p.c_str(), n);
        for (uint32_t i = 0; i < n; i++) add(r[i].pn);
        FreeRess(r, n);
    }
    return list;
}

TEST(LibUpdate, BinaryComponentDatabasesAreMergedWithTheUsersEntries) {
    UpdateWorld w;
    const fs::path cmp = w.lib / "lib" / "cmp";
    DbStream myCaps, releaseCaps, myBeads, releaseBeads, releaseRes, myInds;
    // The count in the header has to agree with the records that follow: two for the capacitors,
    // one for the others. The first record after a header passes true and the second passes false.
    myCaps.header(2, "CCapacitorRec");
    myCaps.cap(true, "Me", "MINE", "C0G", 1e-6f, 10, 0, 0, 0);
    myCaps.cap(false, "Maker", "OLD", "X7R", 1e-6f, 16, 0, 0, 0);
    releaseCaps.header(2, "CCapacitorRec");
    // Part "old" meets the user's "OLD" with 25 in place of 16, which makes it visible below whose
    // record survived.
    releaseCaps.cap(true, "Maker", "old", "X7R", 1e-6f, 25, 0, 0, 0);
    releaseCaps.cap(false, "Maker", "NEW", "X5R", 2e-6f, 6, 0, 0, 0);
    myBeads.header(1, "CInductorRec").ind(true, "Ferro", "MYBEAD", 1e-6f, 1, 0.1f, 100, 1e-12f);
    releaseBeads.header(1, "CInductorRec").ind(true, "Ferro", "B1", 1e-6f, 2, 0.2f, 0, 1e-12f);
    myInds.header(1, "CInductorRec").ind(true, "Coil", "MYCOIL", 1e-6f, 1, 0.1f, 100, 1e-12f);
    releaseRes.header(1, "CResistorRec").res(true, "Ohm", "R1", 4700, 0.25f, 0.01f);
    WriteFile(cmp / "standard.cap", myCaps.bytes);
    WriteFile(cmp / "standard.bead", myBeads.bytes);
    WriteFile(cmp / "standard.ind", myInds.bytes);
    w.manifest = "";
    w.Serve("./lib/cmp/standard.cap", releaseCaps.bytes, true);
    w.Serve("./lib/cmp/standard.bead", releaseBeads.bytes);
    w.Serve("./lib/cmp/standard.res", releaseRes.bytes);  // the user has none yet
    // The checksums fit this text, so the download is accepted and the merge is the step that
    // fails. It is listed last because a failure ends the update, and the three databases before
    // it have to be finished by then.
    w.Serve("./lib/cmp/standard.ind", "not a database");  // listed as it is served

    Recorder r;
    EXPECT_EQ(w.Update(&r), "Error merging database ./lib/cmp/standard.ind with usr location.");
    // Sorted by maker and part; the release's part replaced the user's of the same name.
    EXPECT_EQ(DbParts(cmp / "standard.cap", 'C'), "NEW old MINE");
    uint32_t n = 0;
    // Read a second time for the values. In the order NEW, old, MINE, index 1 is the replaced
    // part, and 25 is the release's voltage.
    sCap* caps = ReadCAPdataBaseFile((cmp / "standard.cap").c_str(), n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(DbTextValue(caps[1].voltage), 25);
    FreeCaps(caps, n);
    // The backup holds the user's file byte for byte as it was before the merge.
    EXPECT_EQ(ReadFile(cmp / "standard.cap.bak"), myCaps.bytes);
    EXPECT_EQ(DbParts(cmp / "standard.bead", 'L'), "B1 MYBEAD");
    // With no database of the user's to merge into, the release file arrives unchanged.
    EXPECT_EQ(ReadFile(cmp / "standard.res"), releaseRes.bytes);
    // The failed merge leaves the user's inductors as they were.
    EXPECT_EQ(ReadFile(cmp / "standard.ind"), myInds.bytes);
    EXPECT_FALSE(fs::exists(cmp / "standard.ind.corvena-merge"));
    // The installation's copies are the release files.
    EXPECT_EQ(ReadFile(w.inst / "lib" / "cmp" / "standard.cap"), releaseCaps.bytes);
}

TEST(LibUpdate, AnInstallationThatCannotBeWrittenIsLeftAlone) {
    UpdateWorld w;
    // The world has already passed this folder to SetUpFolders, so the update still knows the path
    // but finds nothing there. That must neither fail the update nor bring the folder back.
    fs::remove_all(w.inst);  // nothing can be made there
    w.manifest = "";
    w.Serve("./lib/sym/res.asy", "Version 4\r\n");
    Recorder r;
    EXPECT_EQ(w.Update(&r), "");
    EXPECT_EQ(ReadFile(w.lib / "lib" / "sym" / "res.asy"), "Version 4\r\n");
    EXPECT_FALSE(fs::exists(w.inst));
}

// A manifest that lists no files is a success, unlike the zero-byte release.log.gz in the failure
// cases.
TEST(LibUpdate, ACommentOnlyManifestSucceedsAndRemovesItsFolder) {
    UpdateWorld w;
    w.manifest = "# nothing\n#\n";
    Recorder r;
    EXPECT_EQ(w.Update(&r), "");
    EXPECT_TRUE(r.Saw("Models successfully updated."));
    EXPECT_FALSE(fs::exists(w.lib / "update"));
}

// Each case prepares its own world, runs the update and checks the last status. The checks after
// it are common to the cases: no success message, balanced busy calls, the earlier file in place
// and no temporary files left.
TEST(LibUpdate, EveryFailureHasItsMessageAndKeepsWhatWasUpdated) {
    struct Case {
        const char* name;
        std::function<void(UpdateWorld&)> setUp;
        std::string message;  // the last status; a prefix when it ends in '*'
    };
    const std::string good = "good file\n";
    // Cases call this first so that good.lib precedes the failing entry in the manifest and is
    // already updated when the failure comes.
    auto withGood = [&](UpdateWorld& w) { w.Serve("./lib/sub/good.lib", good); };
    const Case cases[] = {
        {"no manifest", [](UpdateWorld& w) { fs::create_directories(w.server); },
         "Trouble downloading release.log file."},
        {"empty manifest",
         [](UpdateWorld& w) { WriteFile(w.server / "fieldsyncXVII" / "release.log.gz", ""); },
         "Trouble downloading release.log file."},
        {"bad manifest gzip",
         [](UpdateWorld& w) {
             std::string gz = Gzip(std::string(500, 'a'));
             // Removes the 8-byte gzip trailer and the last 4 bytes before it, so the stream
             // breaks off in the middle.
             gz.resize(gz.size() - 12);
             WriteFile(w.server / "fieldsyncXVII" / "release.log.gz", gz);
         },
         "*"},
        {"file missing (404)",
         [&](UpdateWorld& w) {
             withGood(w);
             w.List(Expected("whatever"), false, "./lib/sub/missing.lib");
         },
         "Trouble downloading update file ./lib/sub/missing.lib size=*"},
        {"an error page",
         [&](UpdateWorld& w) {
             withGood(w);
             const std::string page =
                 "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n"
                 "<title>404 Not Found</title>\n</head></html>\n";
             // Length and checksums are those of the page itself, so the content is the only thing
             // that gives it away as an error page. Its 108 bytes are the size in the message.
             w.List(Expected(page), false, "./lib/sub/page.lib");
             WriteFile(w.server / "fieldsyncXVII" / "lib" / "sub" / "page.lib", page);
         },
         "Trouble downloading update file ./lib/sub/page.lib size=108"},
        {"empty file",
         [&](UpdateWorld& w) {
             withGood(w);
             w.List(Expected("ten bytes!"), false, "./lib/sub/empty.lib");
             WriteFile(w.server / "fieldsyncXVII" / "lib" / "sub" / "empty.lib", "");
         },
         "Trouble downloading update file ./lib/sub/empty.lib size=0"},
        {"bad gzip",
         [&](UpdateWorld& w) {
             withGood(w);
             const std::string content(4000, 'q');
             w.List(Expected(content), true, "./lib/sub/bad.lib");
             std::string gz = Gzip(content);
             // Damages a byte in the middle and then drops the 4-byte length at the end. The text
             // of the last status is left open with "*".
             gz[gz.size() / 2] ^= 0x55;
             gz.resize(gz.size() - 4);
             WriteFile(w.server / "fieldsyncXVII" / "lib" / "sub" / "bad.lib.gz", gz);
         },
         "*"},
        {"checksum mismatch",
         [&](UpdateWorld& w) {
             withGood(w);
             // "expected!" and "different" are both 9 bytes long, so the length check passes and
             // the checksums have to find the difference.
             w.List(Expected("expected!"), false, "./lib/sub/wrong.lib");
             WriteFile(w.server / "fieldsyncXVII" / "lib" / "sub" / "wrong.lib", "different");
         },
         "Checksum mismatch in the downloaded file ./lib/sub/wrong.lib"},
        {"no manifest file",
         [&](UpdateWorld& w) {
             withGood(w);
             // A folder standing where a file must be written makes the creation fail, whatever
             // rights the test runs with. The same trick serves the buffer file and the database
             // backup below.
             fs::create_directories(w.lib / "update" / "release.log");
         },
         "Trouble creating *"},
        {"no buffer file",
         [&](UpdateWorld& w) {
             withGood(w);
             fs::create_directories(w.lib / "update" / "tmp.download.file");
         },
         "Trouble writing local file: *"},
        {"installation copy blocked",
         [&](UpdateWorld& w) {
             withGood(w);
             // A plain file where a folder is needed. An installation that is absent is left
             // alone, but one that exists and fails in the middle of a copy ends the update.
             WriteFile(w.inst / "lib" / "blocked", "a file where a folder should be");
             w.Serve("./lib/blocked/x.lib", "x\n");
         },
         "Trouble moving file ./lib/blocked/x.lib"},
        {"user copy blocked",
         [&](UpdateWorld& w) {
             withGood(w);
             WriteFile(w.lib / "lib" / "ub", "a file where a folder should be");
             w.Serve("./lib/ub/x.lib", "x\n");
         },
         "Error copying file ./lib/ub/x.lib to usr location."},
        {"user example blocked",
         [&](UpdateWorld& w) {
             withGood(w);
             WriteFile(w.docs / "examples" / "jigs", "a file where a folder should be");
             w.Serve("./examples/jigs/x.asc", "x\n");
         },
         "Error copying moving file ./examples/jigs/x.asc to usr location."},
        {"database backup blocked",
         [&](UpdateWorld& w) {
             withGood(w);
             WriteFile(w.lib / "lib" / "cmp" / "standard.dio", ".model Mine D\n");
             // Without a backup the merge must not go on, so the blocked .bak is reported as a
             // failed merge.
             fs::create_directories(w.lib / "lib" / "cmp" / "standard.dio.bak");
             w.Serve("./lib/cmp/standard.dio", ".model Theirs D\n");
         },
         "Error merging database ./lib/cmp/standard.dio with usr location."},
        {"longer than listed",
         [&](UpdateWorld& w) {
             withGood(w);
             // 5 bytes are listed and 11 served. The download itself stops this one, so the
             // message differs from that of a checksum mismatch.
             w.List(Expected("short"), false, "./lib/sub/long.lib");
             WriteFile(w.server / "fieldsyncXVII" / "lib" / "sub" / "long.lib", "much longer");
         },
         "Error downloading ./lib/sub/long.lib"},
    };
    for (const Case& c : cases) {
        UpdateWorld w;
        w.manifest = "";
        c.setUp(w);
        Recorder r;
        // Update would publish an empty manifest here and hide the case. When the set-up listed
        // nothing, the server is therefore run on the folder just as the case left it, with a
        // manifest file or without.
        if (w.manifest.empty() && !fs::exists(w.server / "fieldsyncXVII" / "release.log.gz")) {
            // The manifest of the case is what is on the server already (or nothing).
            LocalHttpServer http(w.server.string());
            ModelUpdateServer = http.url();
            RunModelUpdate(&r);
        } else if (!w.manifest.empty()) {
            w.Update(&r);
        } else {
            LocalHttpServer http(w.server.string());
            ModelUpdateServer = http.url();
            RunModelUpdate(&r);
        }
        ASSERT_FALSE(r.texts.empty()) << c.name;
        const std::string& last = r.texts.back();
        // A message of "*" alone compares two empty strings and so accepts any last status; such
        // cases rest on the checks that follow.
        if (c.message.back() == '*')
            EXPECT_EQ(last.substr(0, c.message.size() - 1), c.message.substr(0, c.message.size() - 1))
                << c.name << ": " << last;
        else
            EXPECT_EQ(last, c.message) << c.name;
        EXPECT_FALSE(r.Saw("Models successfully updated.")) << c.name;
        EXPECT_EQ(r.busy, 0) << c.name;
        // A file updated before the failure stays updated; nothing half-written remains.
        if (w.manifest.find("good.lib") != std::string::npos &&
            c.message.rfind("Trouble creating", 0) != 0 &&
            c.message.rfind("Trouble writing local", 0) != 0) {
            EXPECT_EQ(ReadFile(w.lib / "lib" / "sub" / "good.lib"), good) << c.name;
        }
        // Asks for a regular file because one case has put a folder of this name there. The two
        // cases exempted above fail before good.lib can be stored.
        EXPECT_FALSE(fs::is_regular_file(w.lib / "update" / "tmp.download.file")) << c.name;
        // Temporary files beside their targets carry ".corvena-" in the name, as in
        // standard.ind.corvena-merge.
        for (auto& e : fs::recursive_directory_iterator(w.lib / "lib"))
            EXPECT_EQ(e.path().string().find(".corvena-"), std::string::npos) << e.path();
    }
}

TEST(LibUpdate, AShortWriteToAFullFolder) {
    UpdateWorld w;
    w.manifest = "";
    const std::string big(256 * 1024, 'b');
    // 256 KB, uncompressed, so the download runs into the 64 KB limit.
    w.Serve("./lib/sub/big.lib", big);
    w.Publish();
    LocalHttpServer http(w.server.string());
    ModelUpdateServer = http.url();
    // Files may not grow past 64 KB for the time of the update, as on a full disk (the soft
    // limit only; it is put back afterwards).
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. While it is ignored, a write past the limit
    // fails with an error that the update can report.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    // The hard limit keeps its old value; an ordinary process could not raise it again afterwards.
    rlimit limit{64 * 1024, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Run without a reporter, so the returned text is the only source of the message.
    std::string last = RunModelUpdate(nullptr);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(last, "Trouble writing downloaded file ./lib/sub/big.lib");
    // A manifest that does not fit either.
    w.manifest = "";
    // Comment lines of pseudo-random text, which gzip cannot shrink below the limit.
    uint32_t seed = 12345;
    for (int i = 0; i < 4000; i++) {
        std::string text;
        for (int k = 0; k < 60; k++) {
            seed = seed * 1664525u + 1013904223u;
            // The top byte of the generator picks one of 90 characters from '!' to 'z'. That is
            // about 6.5 bits each, so 4000 lines of 60 still take roughly 195 KB when compressed.
            text += char('!' + (seed >> 24) % 90);
        }
        w.manifest += "# " + text + "\n";
    }
    // Must come before the limit is lowered again, because this process writes the large manifest
    // itself.
    w.Publish();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    signal(SIGXFSZ, SIG_IGN);
    std::string manifestLast = RunModelUpdate(nullptr);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(manifestLast, "Trouble writing release.log file.");
    // The partly written files are gone after both failures, and the earlier run left no cut-off
    // big.lib in the user's folder.
    EXPECT_FALSE(fs::exists(w.lib / "update" / "release.log"));
    EXPECT_FALSE(fs::exists(w.lib / "lib" / "sub" / "big.lib"));
    EXPECT_FALSE(fs::exists(w.lib / "update" / "tmp.download.file"));
}

// Every address but /final/... is redirected to the same port under the name "localhost",
// which is another host than 127.0.0.1; /final/... answers 404.
const char* kRedirector = R"(
import http.server
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith('/final/'):
            self.send_error(404)
            return
        self.send_response(302)
        self.send_header('Location', 'http://localhost:%d/final%s' % (self.server.server_port, self.path))
        self.send_header('Content-Length', '0')
        self.end_headers()
    def log_message(self, *args):
        pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print('Serving HTTP on 127.0.0.1 port %d (redirects) ...' % s.server_port)
s.serve_forever()
)";

// A path with blanks and other bytes an address cannot hold is fetched percent-encoded; a
// small file compressed twice passes the first stage (whose output, the inner gzip stream, is
// longer than the file) and then its listed length.
TEST(LibUpdate, PathsWithBlanksAndSmallFilesCompressedTwice) {
    UpdateWorld w;
    w.manifest = "";
    w.Serve("./lib/sub/with space.lib", "a blank in the name\n");
    // Unencoded, '#' would end the path part of the address and '%' would start an escape.
    w.Serve("./lib/sub/odd #1%.lib", "odd bytes\n", true);
    // The content is 2 bytes, but a gzip stream has 18 bytes of header and trailer alone. Holding
    // the first stage to the listed 2 bytes would refuse a good file.
    w.Serve("./lib/sub/tiny.lib", "x\n", true, true);
    // The smallest case: listed length 0, yet two streams to unpack, and the empty file still has
    // to be created.
    w.Serve("./lib/sub/empty twice.lib", "", true, true);
    w.Serve("./examples/jigs/my jig.asc", "Version 4\n", true, true);
    Recorder r;
    EXPECT_EQ(w.Update(&r), "") << r.texts.back();
    EXPECT_TRUE(r.Saw("Models successfully updated.")) << r.texts.back();
    EXPECT_EQ(ReadFile(w.lib / "lib" / "sub" / "with space.lib"), "a blank in the name\n");
    EXPECT_EQ(ReadFile(w.lib / "lib" / "sub" / "odd #1%.lib"), "odd bytes\n");
    EXPECT_EQ(ReadFile(w.lib / "lib" / "sub" / "tiny.lib"), "x\n");
    EXPECT_TRUE(fs::exists(w.lib / "lib" / "sub" / "empty twice.lib"));
    EXPECT_EQ(ReadFile(w.docs / "examples" / "jigs" / "my jig.asc"), "Version 4\n");
}

// A stage's output is held to what that stage may give: a file compressed once that unpacks
// longer than listed is refused with the decompression's message, and so is one compressed
// twice whose inner stream unpacks longer than listed.
TEST(LibUpdate, EachDecompressionStageIsHeldToItsLength) {
    // Compressed once, the 5000 bytes break the listed 5 in the first stage. Compressed twice, the
    // first stage yields the short inner stream, which must be let through though it is longer
    // than 5, and the second stage breaks the limit.
    for (bool twice : {false, true}) {
        UpdateWorld w;
        w.manifest = "";
        w.List(Expected("short"), true, "./lib/sub/long.lib");
        std::string body = Gzip(std::string(5000, 'L'));
        if (twice) body = Gzip(body);
        WriteFile(w.server / "fieldsyncXVII" / "lib" / "sub" / "long.lib.gz", body);
        Recorder r;
        const std::string last = w.Update(&r);
        EXPECT_NE(last.find("is longer than 5 bytes."), std::string::npos) << twice << ": " << last;
        EXPECT_FALSE(fs::exists(w.lib / "lib" / "sub" / "long.lib"));
    }
}

// An error page longer than the listed file is reported with the size that was received.
TEST(LibUpdate, AnErrorPageLongerThanTheFileIsReportedWithItsSize) {
    UpdateWorld w;
    w.manifest = "";
    // The text is 8 bytes long, the limit repeated in the direct download below.
    w.List(Expected("8 bytes!"), false, "./lib/sub/missing.lib");
    w.Publish();
    LocalHttpServer http(w.server.string());
    ASSERT_NE(http.port(), 0);
    ModelUpdateServer = http.url();
    // What the server answers for the missing file, fetched whole.
    const fs::path page = w.tmp.path() / "page";
    FILE* out = fopen(page.c_str(), "wb");
    DownloadResult whole = DownloadToFile(http.url() + "/fieldsyncXVII/lib/sub/missing.lib", out,
                                          DownloadLimits{});
    fclose(out);
    EXPECT_EQ(whole.httpStatus, 404);
    // The page has to be longer than 8 bytes, or the limited download would cut nothing and prove
    // nothing.
    ASSERT_GT(whole.bytes, 8u);
    Recorder r;
    EXPECT_EQ(RunModelUpdate(&r), "Trouble downloading update file ./lib/sub/missing.lib size=" +
                                      std::to_string(whole.bytes));
    // The limited download keeps the page's start and counts all of it.
    out = fopen(page.c_str(), "wb");
    DownloadLimits small;
    small.maxBytes = 8;
    DownloadResult limited =
        DownloadToFile(http.url() + "/fieldsyncXVII/lib/sub/missing.lib", out, small);
    fclose(out);
    // bytes is what was stored and received what the server sent. The message uses the latter.
    // Cutting this 404 answer does not count as too large, whereas an oversized good answer ends
    // in "Error downloading".
    EXPECT_EQ(limited.bytes, 8u);
    EXPECT_EQ(limited.received, whole.bytes);
    EXPECT_FALSE(limited.tooLarge);
    EXPECT_EQ(ReadFile(page).size(), 8u);
}

// Relies on the setting being off at the start. The two messages tell the runs apart: the first
// stops at the redirect, the second follows it and meets the 404 at the other host.
TEST(LibUpdate, RedirectsToAnotherHostNeedTheUsersSetting) {
    UpdateWorld w;
    LocalHttpServer http("", kRedirector);
    ASSERT_NE(http.port(), 0);
    ModelUpdateServer = http.url();
    Recorder refused;
    EXPECT_EQ(RunModelUpdate(&refused), "Error downloading release.log.gz");
    UpdateFollowRedirectsToOtherHosts = true;
    Recorder followed;
    EXPECT_EQ(RunModelUpdate(&followed), "Trouble downloading release.log file.");
    // A global, put back so that later tests do not follow such redirects.
    UpdateFollowRedirectsToOtherHosts = false;
}

TEST(LibUpdate, PathsThatLeaveTheUsersFoldersAreRefused) {
    struct Case {
        const char* path;
        bool ends;  // refused with the update ended, else skipped with a message
    };
    const Case cases[] = {
        {"./lib/../../outside.txt", true},
        {"./examples/jigs/../../../outside.txt", true},
        {"/tmp/corvena-outside.txt", false},
        {"./bin/corvena", false},
        {"./lib/link/outside.txt", true},  // through a link to a folder outside
    };
    for (const Case& c : cases) {
        UpdateWorld w;
        fs::create_directories(w.tmp.path() / "elsewhere");
        // By its spelling ./lib/link/outside.txt stays below ./lib/, so the path text alone does
        // not show that it leads out; the link has to be resolved.
        fs::create_directory_symlink(w.tmp.path() / "elsewhere", w.lib / "lib" / "link");
        w.manifest = "";
        // Listed before the path under test, to show that neither a refusal nor a skip undoes
        // earlier work.
        w.Serve("./lib/sub/first.lib", "first\n");
        w.List(Expected("evil"), false, c.path);
        WriteFile(w.server / "fieldsyncXVII" / "outside.txt", "evil");
        WriteFile(w.server / "fieldsyncXVII" / "lib" / "link" / "outside.txt", "evil");
        Recorder r;
        std::string last = w.Update(&r);
        if (c.ends) {
            // rfind with position 0 tests for a prefix; the rest of the message is left open.
            EXPECT_EQ(last.rfind("Refused the manifest path " + std::string(c.path), 0), 0u)
                << c.path << ": " << last;
        } else {
            EXPECT_EQ(last, "") << c.path;
            EXPECT_TRUE(r.Saw("Skipped " + std::string(c.path) +
                              ": only files below ./lib/ and ./examples/jigs are updated."))
                << c.path;
        }
        // Nothing was written outside the user's folders.
        EXPECT_FALSE(fs::exists(w.tmp.path() / "outside.txt")) << c.path;
        // Where the paths would land: ./lib/../../ climbs from data/corvena/lib to data,
        // ./examples/jigs/../../../ from docs/Corvena/examples/jigs to docs, and the link leads to
        // elsewhere.
        EXPECT_FALSE(fs::exists(w.tmp.path() / "data" / "outside.txt")) << c.path;
        EXPECT_FALSE(fs::exists(w.tmp.path() / "docs" / "outside.txt")) << c.path;
        EXPECT_FALSE(fs::exists(w.tmp.path() / "elsewhere" / "outside.txt")) << c.path;
        EXPECT_FALSE(fs::exists("/tmp/corvena-outside.txt"));
        EXPECT_EQ(ReadFile(w.lib / "lib" / "sub" / "first.lib"), "first\n") << c.path;
    }
}

}  // namespace

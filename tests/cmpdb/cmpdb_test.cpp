// The binary component databases: their files made byte by byte here and read, written back
// and compared; every truncated or malformed stream refused; the pickers' searches and the
// merges of a release database into the user's.
#include "cmpdb/compdb.h"
#include "cmpdb/compserv.h"
#include "cmpdb/compsort.h"
#include "foundation/dstring.h"
#include "foundation/engineering.h"
#include "../app/app_fixture.h"
#include "cmpdb_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace apptest;

// Numeric display texts are right-aligned with two blanks for each missing character. At width 9,
// "4.70" lacks five characters and gets 10 blanks, while "0.100000" lacks one and gets 2. The
// tests spell out the blank count so that a changed column width shows up as a failure.
std::string Pad(int blanks, const std::string& text) { return std::string(blanks, ' ') + text; }

// A view into the string, not a copy: the string must outlive the pointer and stay unmodified. The
// files contain zero bytes, so callers pass the size separately.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Runs a writer twice: with a null buffer it only reports the size, then it fills a buffer of
// exactly that size. Both passes must return the same number, otherwise the buffer was measured
// wrongly.
template <class Rec, class Writer>
std::string Encode(uint32_t n, const Rec* records, Writer write) {
    size_t size = write(nullptr, n, records);
    std::string out(size, '\0');
    EXPECT_EQ(write(reinterpret_cast<uint8_t*>(out.data()), n, records), size);
    return out;
}

// A valid two-record file, also used as a base for the truncation and merge tests. The first
// record follows the class header directly, and the second starts with the tag 0x8001, which is
// why only the first cap call passes true.
DbStream TwoCapacitors() {
    DbStream s;
    s.header(2, "CCapacitorRec");
    s.cap(true, "Maker", "C1", "X7R", 4.7e-6f, 50, 1.5f, 0.0125f, 2e-9f);
    s.cap(false, "Maker", "C2", "NP0", 1e-7f, 16, 0.25f, 0.5f, 1e-9f);
    return s;
}

// ---- Reading and writing --------------------------------------------------------------------

TEST(ComponentDatabase, CapacitorsReadAsDisplayTextsAndWriteBackTheSameBytes) {
    const std::string file = TwoCapacitors().bytes;
    uint32_t n = 0;
    sCap* caps = nullptr;
    ASSERT_TRUE(ReadCapsFromFileData(Bytes(file), file.size(), n, caps));
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(caps[0].mfg, "Maker");
    EXPECT_STREQ(caps[0].type, "X7R");
    // The file holds farads and the text microfarads: 4.7e-6 becomes "4.70" and 1e-7 becomes
    // "0.100000".
    EXPECT_EQ(caps[0].value, Pad(10, "4.70"));  // five characters short of width 9
    EXPECT_EQ(caps[1].value, Pad(2, "0.100000"));
    EXPECT_EQ(caps[0].voltage, Pad(6, "50.0"));
    EXPECT_EQ(caps[0].Irms, Pad(4, "1.500"));
    EXPECT_EQ(caps[0].Rser, Pad(2, "0.0125"));
    // The inductance is shown in nanohenries, 2e-9 as "2", in a column of width 3: two characters
    // short, so four blanks.
    EXPECT_EQ(caps[0].Lser, Pad(4, "2"));
    // The writer works from the display texts, so equal bytes mean that these texts keep enough
    // digits to give back the same floats.
    EXPECT_EQ(Encode(n, caps, WriteCapsToFileData), file);
    FreeCaps(caps, n);
}

TEST(ComponentDatabase, InductorsWithoutSeriesResistanceAreDroppedAndNoRparIsInfinite) {
    DbStream s;
    // The count of 3 includes L0, whose series resistance is 0. The reader drops that record, so n
    // comes back as 2 and not as the count in the file.
    s.header(3, "CInductorRec");
    s.ind(true, "Coil", "L1", 10e-6f, 2.5f, 0.05f, 0, 3e-12f);
    s.ind(false, "Coil", "L0", 1e-6f, 1, 0, 5000, 1e-12f);
    s.ind(false, "Coil", "L2", 4.7e-6f, 1.2f, 0.1f, 12000, 2.5e-12f);
    // What writing the two surviving records must give: the count lowered to 2, and L2 still
    // tagged as a later record.
    DbStream kept;
    kept.header(2, "CInductorRec");
    kept.ind(true, "Coil", "L1", 10e-6f, 2.5f, 0.05f, 0, 3e-12f);
    kept.ind(false, "Coil", "L2", 4.7e-6f, 1.2f, 0.1f, 12000, 2.5e-12f);

    uint32_t n = 0;
    sInd* inds = nullptr;
    ASSERT_TRUE(ReadIndsFromFileData(Bytes(s.bytes), s.bytes.size(), n, inds));
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(inds[0].pn, "L1");
    EXPECT_STREQ(inds[1].pn, "L2");
    EXPECT_EQ(inds[0].L, Pad(8, "10.000"));
    EXPECT_EQ(inds[0].Ipk, Pad(6, "2.500"));
    EXPECT_EQ(inds[0].Rser, Pad(4, "0.050000"));
    // Compared as a literal: eight blanks and six characters make 14, the same length as "12000"
    // with three missing characters would not reach, so Pad's rule for numbers is not used here.
    EXPECT_STREQ(inds[0].Rpar, "        infin.");
    EXPECT_EQ(inds[1].Rpar, Pad(6, "12000"));
    EXPECT_EQ(inds[0].Cpar, Pad(2, "3.000"));
    // "infin." goes back to disk as 0.
    EXPECT_EQ(Encode(n, inds, WriteIndsToFileData), kept.bytes);
    FreeInds(inds, n);
}

TEST(ComponentDatabase, ResistorsKeepTheirOnDiskOrderAndTheLongCountForm) {
    DbStream s;
    // On disk the order is resistance, power, tolerance. The tolerance is a fraction there and a
    // percentage in the display text, 0.01 giving "1.00".
    s.header(1, "CResistorRec").res(true, "Ohm", "R1", 4700, 0.25f, 0.01f);
    uint32_t n = 0;
    sRes* res = nullptr;
    ASSERT_TRUE(ReadRessFromFileData(Bytes(s.bytes), s.bytes.size(), n, res));
    EXPECT_EQ(res[0].R, Pad(12, "4700.0"));
    EXPECT_EQ(res[0].tol, Pad(12, "1.00"));
    EXPECT_EQ(res[0].pwr, Pad(6, "0.250"));
    EXPECT_EQ(Encode(n, res, WriteRessToFileData), s.bytes);
    FreeRess(res, n);

    // 70000 records: the count is 0xFFFF and a u32, read and written.
    DbStream big;
    // Counts from 0xFFFF upwards do not fit the short form. 70000 is 0x11170, so the bytes are FF
    // FF, then 70 11 01 00, then the FF FF that opens the class header.
    big.header(70000, "CResistorRec");
    // Empty names keep each record small: two length bytes and three floats, plus the tag on every
    // record after the first.
    for (int i = 0; i < 70000; i++) big.res(i == 0, "", "", 1, 0.5f, 0.05f);
    ASSERT_EQ(big.bytes.substr(0, 8), std::string("\xFF\xFF\x70\x11\x01\x00\xFF\xFF", 8));
    ASSERT_TRUE(ReadRessFromFileData(Bytes(big.bytes), big.bytes.size(), n, res));
    EXPECT_EQ(n, 70000u);
    EXPECT_EQ(Encode(n, res, WriteRessToFileData), big.bytes);
    FreeRess(res, n);
}

TEST(ComponentDatabase, StringsAreTrimmedCutAndLengthPrefixed) {
    struct Case {
        std::string text, stored;
    };
    // Lengths on either side of the 511-byte limit, both too long for the one-byte length form,
    // which ends at 254.
    const std::string long300(300, 'p'), long600(600, 'y');
    // Leading and trailing blanks and tabs go, inner blanks stay. 300 is 0x012C, stored as FF 2C
    // 01. 600 is cut to 511, or 0x01FF, stored as FF FF 01. The first literal is split because
    // "\x03a" would be read as one longer hex escape, and texts with a zero byte need an explicit
    // length.
    const Case cases[] = {
        {"  a b  ", "\x03" "a b"},
        {"\t x\t", "\x01x"},
        {"   ", std::string("\0", 1)},
        {"", std::string("\0", 1)},
        {long300, "\xFF\x2C\x01" + long300},
        {long600, "\xFF\xFF\x01" + std::string(511, 'y')},
    };
    for (const Case& c : cases) {
        uint8_t* none = nullptr;
        // With a null pointer the call only returns the encoded length, which sizes the buffer for
        // the second call.
        std::string out(WriteCString(none, c.text.c_str()), '\0');
        uint8_t* at = reinterpret_cast<uint8_t*>(out.data());
        WriteCString(at, c.text.c_str());
        EXPECT_EQ(out, c.stored) << "text of " << c.text.size();
    }

    // Reading: a stored text longer than 511 bytes is cut but passed whole, a byte 0 ends the
    // text, and a 300-character text reads back whole.
    DbStream s;
    // The explicit length 5 keeps the zero byte and the "cd" behind it in the stored string.
    s.header(1, "CResistorRec").str(std::string(600, 'z')).str(std::string("ab\0cd", 5));
    s.f32(10).f32(1).f32(0.05f);
    DbStream t;
    t.header(1, "CResistorRec").res(true, "  spaced  ", long300, 10, 1, 0.05f);
    uint32_t n = 0;
    sRes* res = nullptr;
    ASSERT_TRUE(ReadRessFromFileData(Bytes(s.bytes), s.bytes.size(), n, res));
    EXPECT_EQ(std::string(res[0].mfg), std::string(511, 'z'));
    EXPECT_STREQ(res[0].pn, "ab");
    // This value is right only if the reader moved past all 600 bytes of the first string and all
    // 5 of the second. Stopping at the cut or at the zero byte would decode the floats from the
    // wrong place.
    EXPECT_EQ(res[0].R, Pad(16, "10.0"));
    FreeRess(res, n);
    ASSERT_TRUE(ReadRessFromFileData(Bytes(t.bytes), t.bytes.size(), n, res));
    // Reading keeps the outer blanks; they are removed only when the record is written again.
    EXPECT_STREQ(res[0].mfg, "  spaced  ");
    EXPECT_EQ(std::string(res[0].pn), long300);
    std::string written = Encode(n, res, WriteRessToFileData);
    // The first record starts at byte 20: two bytes each for the count, the class marker, the zero
    // word and the name length, then the 12 characters of "CResistorRec". The length byte there is
    // 6, for the trimmed text.
    EXPECT_EQ(written.substr(20, 7), "\x06spaced");
    FreeRess(res, n);
}

TEST(ComponentDatabase, EveryTruncationIsRefusedWithAMessage) {
    DbStream s = TwoCapacitors();
    // The low byte of the little-endian count, so 2 becomes 3. The record added next must follow,
    // or even the full stream would be too short.
    s.bytes[0] = 3;  // one more record
    s.cap(false, "Another maker", "C3", "Y5V", 1e-6f, 6.3f, 0.1f, 2, 0);
    // Starts at 0 and stops one byte short of the full size, so cuts fall inside the count, the
    // header, the strings, the tags and the floats.
    for (size_t length = 0; length < s.bytes.size(); length++) {
        // A block of exactly this size, so that a read beyond it is caught by the sanitizer.
        std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + long(length));
        // The outputs start with a wrong count and a non-null pointer, so the checks below prove
        // that a refusal resets both.
        uint32_t n = 7;
        sCap dummy{};
        sCap* caps = &dummy;
        std::string why;
        EXPECT_FALSE(ReadCapsFromFileData(cut.data(), cut.size(), n, caps, &why)) << length;
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(caps, nullptr);
        EXPECT_NE(why.find("The component database is not valid: "), std::string::npos) << length;
    }
    // The uncut stream reads well, which shows that the refusals above came from the missing bytes
    // and not from bad test data.
    uint32_t n = 0;
    sCap* caps = nullptr;
    EXPECT_TRUE(ReadCapsFromFileData(Bytes(s.bytes), s.bytes.size(), n, caps));
    EXPECT_EQ(n, 3u);
    FreeCaps(caps, n);
}

TEST(ComponentDatabase, MalformedStreamsAreRefused) {
    DbStream zeroTag;
    // The second record is written by hand because the record helpers can only produce the tag
    // 0x8001.
    zeroTag.header(2, "CResistorRec").res(true, "a", "b", 1, 1, 1);
    zeroTag.u16(0).str("a").str("b").f32(1).f32(1).f32(1);
    DbStream oddLength;
    oddLength.header(1, "CResistorRec").u8(0xFF).u16(0xFFFE).raw(std::string(80, 'x'));
    DbStream hugeString;
    // The longest length form: FF, then FFFF, then a 32-bit length. It claims 0x7FFFFFFF bytes
    // where 40 follow, so the length has to be checked against the remaining data.
    hugeString.header(1, "CResistorRec").u8(0xFF).u16(0xFFFF).u32(0x7FFFFFFF).raw(std::string(40, 'x'));
    DbStream hugeCount;
    // The count takes the long form and claims 0xFFFFFFFF records, but only one follows.
    hugeCount.header(0xFFFFFFFF, "CResistorRec").res(true, "a", "b", 1, 1, 1);
    DbStream longName;
    // Written without header(), which would store the true name length. Here the length says 65535
    // and 100 characters follow.
    longName.u16(1).u16(0xFFFF).u16(0).u16(0xFFFF).raw(std::string(100, 'N'));
    DbStream hugeName;
    // A long class name is no error in itself: the reader accepts 200 characters and does not
    // insist on "CResistorRec".
    hugeName.header(1, std::string(200, 'N')).res(true, "a", "b", 1, 1, 1);
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        const char* reason;
    };
    const Case cases[] = {
        {"no records", std::string(2, '\0'), false, "it holds no records"},
        {"zero tag", zeroTag.bytes, false, "a record has the object tag 0"},
        {"0xFF 0xFFFE", oddLength.bytes, false, "unsupported length form"},
        {"string beyond the data", hugeString.bytes, false, "ends inside a record"},
        {"count beyond the data", hugeCount.bytes, false, "ends before its last record"},
        {"class name beyond the data", longName.bytes, false, "ends inside its header"},
        {"long class name", hugeName.bytes, true, ""},
    };
    for (const Case& c : cases) {
        // Copied into a block of exactly the stream's size, as in the truncation test.
        std::vector<uint8_t> data(c.bytes.begin(), c.bytes.end());
        uint32_t n = 0;
        sRes* res = nullptr;
        std::string why;
        EXPECT_EQ(ReadRessFromFileData(data.data(), data.size(), n, res, &why), c.ok) << c.what;
        // For the accepted case the reason is empty, and searching for an empty text always
        // succeeds, so this line checks only the refused ones.
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        FreeRess(res, n);
    }
}

TEST(ComponentDatabase, WholeFilesThatCannotBeReadGiveNoRecords) {
    TempDir tmp;
    WriteFile(tmp.path() / "empty.res", "");
    WriteFile(tmp.path() / "none.res", std::string(2, '\0'));
    WriteFile(tmp.path() / "good.res", TwoCapacitors().bytes);
    // "." is the temporary folder itself, a path that exists but cannot be read as a file.
    for (const char* name : {"missing.res", "empty.res", "none.res", "."}) {
        uint32_t n = 0;
        std::string why;
        EXPECT_EQ(ReadRESdataBaseFile((tmp.path() / name).c_str(), n, &why), nullptr) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
    uint32_t n = 0;
    // Despite its extension, good.res holds capacitor records, so it is read with the capacitor
    // function.
    sCap* caps = ReadCAPdataBaseFile((tmp.path() / "good.res").c_str(), n);
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(n, 2u);
    FreeCaps(caps, n);
}

// ---- Searches -------------------------------------------------------------------------------

struct CapWorld {
    // Declared before serv, so it is destroyed after it and the folder outlives the service that
    // loaded a file from it.
    TempDir tmp;
    CapacitorServ serv;
    CapWorld() {
        DbStream s;
        // The records are deliberately out of order, and the 50 V part precedes the 16 V part of
        // equal value, so a search that sorts gives a different sequence from one that keeps file
        // order.
        s.header(6, "CCapacitorRec");
        s.cap(true, "M", "10-50", "X7R", 10e-6f, 50, 1, 0.01f, 1e-9f);
        s.cap(false, "M", "4.7", "X7R", 4.7e-6f, 25, 1, 0.01f, 1e-9f);
        s.cap(false, "M", "9.1", "X7R", 9.1e-6f, 25, 1, 0.01f, 1e-9f);
        s.cap(false, "M", "22", "X7R", 22e-6f, 25, 1, 0.01f, 1e-9f);
        s.cap(false, "M", "10-16", "X7R", 10e-6f, 16, 1, 0.01f, 1e-9f);
        s.cap(false, "M", "12", "X7R", 12e-6f, 25, 1, 0.01f, 1e-9f);
        WriteFile(tmp.path() / "standard.cap", s.bytes);
        serv.UpdateDatabase((tmp.path() / "standard.cap").c_str());
    }
};

// Joins the part numbers and then releases the records, so found must not be used afterwards. n is
// a reference because callers pass the search call and its count in the same argument list: the
// order of evaluation is not fixed, and a copy could be taken before the search sets n.
template <class Rec>
std::string PartNumbers(Rec* found, const uint32_t& n, void (*release)(Rec*, uint32_t)) {
    std::string list;
    for (uint32_t i = 0; i < n; i++) list += std::string(i ? " " : "") + found[i].pn;
    release(found, n);
    return list;
}

TEST(ComponentSearch, CapacitorsComeClosestFirstThenByTheirLimits) {
    CapWorld w;
    ASSERT_EQ(w.serv.count, 6u);
    struct Case {
        double minC, desired, maxC, minV;
        const char* expected;
    };
    // With a desired value, parts are ranked by relative distance from it: 9.1 against 10 gives
    // 0.09, 12 gives 0.2. With only a minimum, or a minimum and a maximum, the smallest comes
    // first; with only a maximum, the largest. Without limits the file order stays. The second
    // case drops the 16 V part because it asks for at least 20 V.
    const Case cases[] = {
        {5e-6, 10e-6, 20e-6, 0, "10-16 10-50 9.1 12"},  // deviations 0, 0.09, 0.2; lower voltage first
        {5e-6, 10e-6, 20e-6, 20, "10-50 9.1 12"},
        {5e-6, 0, 20e-6, 0, "9.1 10-16 10-50 12"},
        {0, 0, 20e-6, 0, "12 10-16 10-50 9.1 4.7"},
        {0, 0, 0, 0, "10-50 4.7 9.1 22 10-16 12"},
        {30e-6, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        uint32_t n = 99;
        sCap* found = w.serv.FindCapacitors(n, c.minC, c.desired, c.maxC, c.minV, 0, 0, 0);
        // An empty result is a null pointer, not an empty array. This has to be checked before
        // PartNumbers releases the records.
        EXPECT_EQ(found == nullptr, n == 0);
        EXPECT_EQ(PartNumbers(found, n, FreeCaps), c.expected);
    }
    // Updating with null empties the service; the next search finds nothing and sets the count
    // from 99 to 0.
    w.serv.UpdateDatabase(nullptr);
    uint32_t n = 99;
    EXPECT_EQ(w.serv.FindCapacitors(n, 0, 0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(n, 0u);
}

TEST(ComponentSearch, LimitsAreInclusiveAndZeroNeverRejects) {
    struct Case {
        const char* value;
        double minC, maxC;
        bool ok;
    };
    // Limits have a small relative tolerance: 99.999 against a minimum of 100 is 0.99999 and
    // passes, 99.99 is 0.9999 and fails. At the upper end 100.001 passes and 100.1 fails. A limit
    // of 0 means no limit. The numbers are in the unit of the display text, unlike the farads
    // given to FindCapacitors.
    const Case cases[] = {
        {"99.999", 100, 0, true},   // 0.99999 of the minimum
        {"99.99", 100, 0, false},   // 0.9999 of it
        {"100.001", 0, 100, true},
        {"100.1", 0, 100, false},
        {"0", 100, 50, true},       // an absent value passes
        {"5000", 0, 0, true},
    };
    for (const Case& c : cases) {
        char v[16], none[1] = "";
        snprintf(v, sizeof v, "%s", c.value);
        // The value is the fourth field; the others share one empty text, and their limits are 0.
        // The record points at local buffers, so it must not go to FreeCaps.
        sCap r{none, none, none, v, none, none, none, none};
        EXPECT_EQ(capacitorIsOk(&r, c.minC, c.maxC, 0, 0, 0, 0), c.ok) << c.value;
    }
}

TEST(ComponentSearch, AnInfiniteParallelResistancePassesAndSortsLast) {
    TempDir tmp;
    DbStream s;
    s.header(3, "CInductorRec");
    // A parallel resistance of 0 in the file means infinite. The three parts differ only in this
    // field, so it alone decides their order.
    s.ind(true, "M", "none", 10e-6f, 1, 0.1f, 0, 1e-12f);
    s.ind(false, "M", "1k", 10e-6f, 1, 0.1f, 1000, 1e-12f);
    s.ind(false, "M", "500", 10e-6f, 1, 0.1f, 500, 1e-12f);
    WriteFile(tmp.path() / "standard.ind", s.bytes);
    CInductorServ serv;
    serv.UpdateDatabase((tmp.path() / "standard.ind").c_str());
    uint32_t n = 0;
    EXPECT_EQ(PartNumbers(serv.FindInductors(n, 1e-6, 0, 0, 0, 0, 0, 0), n, FreeInds),
              "500 1k none");
    // A minimum of 2000 ohms rejects the 500 and 1000 ohm parts but not the infinite one, which
    // would fail if its stored 0 were compared as a number.
    EXPECT_EQ(PartNumbers(serv.FindInductors(n, 0, 0, 0, 0, 0, 2000, 0), n, FreeInds), "none");
    EXPECT_EQ(PartNumbers(serv.FindInductors(n, 0, 10e-6, 0, 0, 0, 0, 2e-12), n, FreeInds),
              "500 1k none");
    // Each part has 1 pF, above the limit of 0.5 pF, so the result is null and there is nothing to
    // release.
    EXPECT_EQ(serv.FindInductors(n, 0, 0, 0, 0, 0, 0, 0.5e-12), nullptr);
}

TEST(ComponentSearch, ResistorsComeBackAsEngineeringValues) {
    TempDir tmp;
    DbStream s;
    s.header(4, "CResistorRec");
    s.res(true, "M", "a", 1000, 0.25f, 0.01f);
    s.res(false, "M", "b", 5600, 0.25f, 0.01f);
    s.res(false, "M", "c", 4300, 0.25f, 0.01f);
    s.res(false, "M", "d", 4700, 0.25f, 0.01f);
    WriteFile(tmp.path() / "standard.res", s.bytes);
    ResistorServ serv;
    serv.UpdateDatabase((tmp.path() / "standard.res").c_str());
    // Takes n by reference for the same reason as PartNumbers. Found resistors carry no part
    // number or tolerance text, so they are identified by their value, and the fields checked here
    // must stay null.
    auto values = [](sRes* found, const uint32_t& n) {
        std::string list;
        for (uint32_t i = 0; i < n; i++) {
            EXPECT_EQ(found[i].pn, nullptr);
            EXPECT_EQ(found[i].tol, nullptr);
            list += std::string(i ? " " : "") + found[i].R;
        }
        FreeRess(found, n);
        return list;
    };
    uint32_t n = 0;
    // Relative distances from 4700: 0 for 4.7K, 0.085 for 4.3K, 0.19 for 5.6K and 0.79 for 1K.
    EXPECT_EQ(values(serv.FindResistors(n, 0, 4700, 0, 0, 0), n), "4.7K 4.3K 5.6K 1K");
    EXPECT_EQ(values(serv.FindResistors(n, 0, 0, 0, 0, 0), n), "1K 5.6K 4.3K 4.7K");
    // The four resistors share the same power and tolerance, so the last limit rejects them
    // together; the lambda then gets null with a count of 0 and returns an empty text.
    EXPECT_EQ(values(serv.FindResistors(n, 0, 0, 0, 0, 0.5), n), "");
}

TEST(ComponentSearch, EngineeringNotation) {
    struct Case {
        double v;
        bool noGreek;
        const char* text;
    };
    // The micro sign is the single byte B5, not a UTF-8 sequence, and becomes "u" when NoGreekMus
    // is set. A million is written "Meg", since in SPICE notation "M" means milli. Values such as
    // -330 need no suffix and keep their sign.
    const Case cases[] = {
        {0, false, "0"},          {4700, false, "4.7K"},     {2.2e-6, false, "2.2\xB5"},
        {2.2e-6, true, "2.2u"},   {1e6, false, "1Meg"},      {0.1, false, "100m"},
        {1.5e-12, false, "1.5p"}, {3e-15, false, "3f"},      {47e-9, false, "47n"},
        {3e12, false, "3T"},      {2.2e9, false, "2.2G"},    {-330, false, "-330"},
    };
    for (const Case& c : cases) {
        NoGreekMus = c.noGreek;
        DString out;
        EngineeringFormat(&out, c.v);
        EXPECT_STREQ(out.str(), c.text) << c.v;
    }
    // NoGreekMus is global, so it is put back for the tests that run later in the same process.
    NoGreekMus = false;
}

// Both comparisons ignore case and outer blanks. They differ on blank texts: AreSame calls two of
// them equal, while nonTrivialCompare wants some content to match and also accepts null, answering
// false.
TEST(ComponentSearch, PartIdentities) {
    EXPECT_TRUE(AreSame(" Maker\t", "maker"));
    EXPECT_TRUE(AreSame("", "  "));
    EXPECT_FALSE(AreSame("Maker", "Makers"));
    EXPECT_TRUE(nonTrivialCompare("ABC ", " abc"));
    EXPECT_FALSE(nonTrivialCompare(nullptr, "abc"));
    EXPECT_FALSE(nonTrivialCompare("", ""));
    EXPECT_FALSE(nonTrivialCompare(" ", " "));
}

// ---- Merges ---------------------------------------------------------------------------------

struct MergeWorld {
    // Must stay the first member: the three paths below are initialized from it, in declaration
    // order.
    TempDir tmp;
    fs::path user = tmp.path() / "cmp" / "standard.cap";
    fs::path release = tmp.path() / "release.cap";
    fs::path out = tmp.path() / "cmp" / "merged.cap";
    // The capacitor sort order is global and affects the merged order, so each world starts from
    // the default, whatever an earlier test left behind.
    MergeWorld() { ResetCapSort(); }
    int Merge() { return MergeCAPdataBaseFiles(out.c_str(), release.c_str(), user.c_str()); }
    // Describes each part as maker/part/volts. The tests give copies of the same part different
    // voltages, so the last number tells which copy survived the merge.
    std::vector<std::string> Parts(const fs::path& p) {
        std::vector<std::string> list;
        uint32_t n = 0;
        sCap* caps = ReadCAPdataBaseFile(p.c_str(), n);
        for (uint32_t i = 0; i < n; i++)
            list.push_back(std::string(caps[i].mfg) + "/" + caps[i].pn + "/" +
                           std::to_string(int(DbTextValue(caps[i].voltage))));
        FreeCaps(caps, n);
        return list;
    }
};

TEST(ComponentMerge, UserPartsStayReleasePartsUpdateOrJoinSortedByMakerAndPart) {
    MergeWorld w;
    DbStream mine;
    mine.header(5, "CCapacitorRec");
    // Values that grow with maker and part number, so that the parts without a number (which
    // compare by the columns, value first) have one place in the order.
    mine.cap(true, "Me", "X1", "C0G", 10e-6f, 10, 0, 0, 0);
    mine.cap(false, "Maker", "ABC", "X7R", 1e-6f, 16, 0, 0, 0);
    mine.cap(false, "me", "x1", "C0G", 10e-6f, 11, 0, 0, 0);  // the same part once more
    mine.cap(false, "", "", "mine", 22e-6f, 25, 0, 0, 0);     // no identity of its own
    mine.cap(false, "", "", "mine", 22e-6f, 25, 0, 0, 0);     // ... and an exact copy
    DbStream theirs;
    theirs.header(3, "CCapacitorRec");
    // Differs from the user's Maker/ABC in case and blanks only, so it counts as the same part and
    // replaces it. The 50 V in place of 16 V shows that the release's data won.
    theirs.cap(true, " maker ", "abc ", "X7R", 1e-6f, 50, 0, 0, 0);
    theirs.cap(false, "Maker", "NEW", "X5R", 4.7e-6f, 6, 0, 0, 0);
    theirs.cap(false, "", "", "theirs", 33e-6f, 35, 0, 0, 0);
    WriteFile(w.user, mine.bytes);
    WriteFile(w.release, theirs.bytes);

    ASSERT_EQ(w.Merge(), 1);
    std::vector<std::string> parts = w.Parts(w.out);
    // Either copy of the user's duplicate may stay; the empty identity of the release part
    // replaces nothing.
    ASSERT_EQ(parts.size(), 5u);
    if (parts[2] == "me/x1/11") parts[2] = "Me/X1/10";
    EXPECT_EQ(parts, (std::vector<std::string>{"maker/abc/50", "Maker/NEW/6", "Me/X1/10", "//25",
                                               "//35"}));
    // The merge saves a copy of the user's file beside it and leaves the file itself unchanged;
    // the result goes only to the output path.
    EXPECT_EQ(ReadFile(w.user.string() + ".bak"), mine.bytes);
    EXPECT_EQ(ReadFile(w.user), mine.bytes);
}

TEST(ComponentMerge, AMissingOrUnreadableUserFileTakesTheReleaseAsItIs) {
    MergeWorld w;
    DbStream theirs = TwoCapacitors();
    // Re-encoding the records would lose these bytes, so finding them in the output shows that the
    // release file was copied as a whole.
    theirs.bytes += "trailing bytes stay";
    WriteFile(w.release, theirs.bytes);
    ASSERT_EQ(w.Merge(), 1);
    EXPECT_EQ(ReadFile(w.out), theirs.bytes);

    // Without this, the second check could pass on the output left by the first merge.
    fs::remove(w.out);
    WriteFile(w.user, "not a database");
    ASSERT_EQ(w.Merge(), 1);
    EXPECT_EQ(ReadFile(w.out), theirs.bytes);
    EXPECT_EQ(ReadFile(w.user.string() + ".bak"), "not a database");
}

TEST(ComponentMerge, FailuresWriteNothingAndKeepTheUsersFile) {
    MergeWorld w;
    const std::string mine = TwoCapacitors().bytes;
    WriteFile(w.user, mine);
    WriteFile(w.release, std::string(2, '\0'));
    EXPECT_EQ(w.Merge(), 0);  // a release without records
    EXPECT_FALSE(fs::exists(w.out));
    // The header takes 21 bytes, "Maker" 6 and "C1" 3, so 30 bytes end inside the first record,
    // just before its type.
    WriteFile(w.release, TwoCapacitors().bytes.substr(0, 30));
    EXPECT_EQ(w.Merge(), 0);  // a truncated release
    EXPECT_EQ(MergeCAPdataBaseFiles("", w.release.c_str(), w.user.c_str()), 0);
    EXPECT_EQ(MergeCAPdataBaseFiles(w.out.c_str(), nullptr, w.user.c_str()), 0);
    // A readable release again, so that the output path is the only reason left for the next merge
    // to fail.
    WriteFile(w.release, TwoCapacitors().bytes);
    const fs::path nowhere = w.tmp.path() / "no" / "such" / "folder" / "x.cap";
    EXPECT_EQ(MergeCAPdataBaseFiles(nowhere.c_str(), w.release.c_str(), w.user.c_str()), 0);
    EXPECT_EQ(ReadFile(w.user), mine);
}

TEST(ComponentMerge, InductorsAndResistorsMergeByTheirOwnKinds) {
    TempDir tmp;
    const fs::path user = tmp.path() / "standard.bead", release = tmp.path() / "r.bead",
                   out = tmp.path() / "out.bead";
    DbStream mine;
    mine.header(2, "CInductorRec");
    mine.ind(true, "Ferro", "B1", 1e-6f, 1, 0.1f, 100, 1e-12f);
    mine.ind(false, "Ferro", "B0", 1e-6f, 1, 0, 100, 1e-12f);  // no series resistance
    DbStream theirs;
    theirs.header(2, "CInductorRec");
    theirs.ind(true, "ferro", "b1", 2e-6f, 3, 0.2f, 0, 1e-12f);
    // Parts without series resistance are dropped on reading, from either file. With B0 and B9
    // gone and b1 replacing B1, one inductor remains.
    theirs.ind(false, "Ferro", "B9", 1e-6f, 1, 0, 100, 1e-12f);  // no series resistance
    WriteFile(user, mine.bytes);
    WriteFile(release, theirs.bytes);
    ASSERT_EQ(MergeINDdataBaseFiles(out.c_str(), release.c_str(), user.c_str()), 1);
    uint32_t n = 0;
    sInd* inds = ReadINDdataBaseFile(out.c_str(), n);
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(inds[0].pn, "b1");
    EXPECT_EQ(inds[0].Ipk, Pad(6, "3.000"));
    EXPECT_STREQ(inds[0].Rpar, "        infin.");
    FreeInds(inds, n);

    const fs::path ru = tmp.path() / "standard.res", rr = tmp.path() / "r.res",
                   ro = tmp.path() / "out.res";
    DbStream rmine, rtheirs;
    // Different part numbers, so both stay. The user's R2 is given first and the release's R1
    // comes out first, which shows the sorting by part number.
    rmine.header(1, "CResistorRec").res(true, "Ohm", "R2", 100, 0.25f, 0.05f);
    rtheirs.header(1, "CResistorRec").res(true, "Ohm", "R1", 4700, 0.25f, 0.01f);
    WriteFile(ru, rmine.bytes);
    WriteFile(rr, rtheirs.bytes);
    ASSERT_EQ(MergeRESdataBaseFiles(ro.c_str(), rr.c_str(), ru.c_str()), 1);
    sRes* res = ReadRESdataBaseFile(ro.c_str(), n);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(res[0].pn, "R1");
    EXPECT_STREQ(res[1].pn, "R2");
    FreeRess(res, n);
}

TEST(ComponentMerge, PartsWithoutNumbersFollowTheColumnSortOrder) {
    // Descending value first: the bigger of two unnamed parts comes first.
    MergeWorld w;
    DbStream mine, theirs;
    // With maker and part number both blank, neither record replaces the other, and only the
    // columns can order them.
    mine.header(1, "CCapacitorRec").cap(true, "", "", "", 1e-6f, 10, 0, 0, 0);
    theirs.header(1, "CCapacitorRec").cap(true, "", "", "", 2e-6f, 20, 0, 0, 0);
    WriteFile(w.user, mine.bytes);
    WriteFile(w.release, theirs.bytes);
    // The first sort key is the value, and -1 reverses it: 2 uF at 20 V now precedes 1 uF at 10 V.
    // If the next assertion ends the test early, the setting remains until another MergeWorld
    // resets it.
    CapSortOrder[0] = -1;
    ASSERT_EQ(w.Merge(), 1);
    EXPECT_EQ(w.Parts(w.out), (std::vector<std::string>{"//20", "//10"}));
    ResetCapSort();
    // The same inputs in the default ascending order, merged over the output file that already
    // exists.
    ASSERT_EQ(w.Merge(), 1);
    EXPECT_EQ(w.Parts(w.out), (std::vector<std::string>{"//10", "//20"}));
}

}  // namespace

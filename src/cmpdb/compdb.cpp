// The binary component database codecs and their whole-file readers.
#include "cmpdb/compdb.h"

#include "foundation/miscutil.h"
#include "foundation/numlocale.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint16_t kNewClassTag = 0xFFFF;
// The first record follows the full class header that kNewClassTag opens; each later record
// written is preceded by just this two-byte tag.
constexpr uint16_t kClassObjectTag = 0x8001;

// The smallest a record can be on disk: its strings empty (one prefix byte each) and its
// numbers. A count that could not fit in the bytes left is refused before anything is
// allocated for it.
constexpr size_t kCapMinBytes = 3 + 28;
// One prefix byte for each string and four bytes for each float of the matching reader: ReadInd
// takes two strings and five floats. The sums must follow any change to the readers, since a value
// too large would refuse good files.
constexpr size_t kIndMinBytes = 2 + 20;
constexpr size_t kResMinBytes = 2 + 12;

// Clearing the pointer makes a second release of the same record harmless.
void FreeText(char*& text) {
    free(text);
    text = nullptr;
}

// Tests for n bytes without moving the cursor. A failure is sticky: once c.failed is set each
// later read gives up at once, so the first reason is the one reported, and a reader can take
// several fields and test c.failed once at the end.
bool Need(DbReadCursor& c, size_t n) {
    if (c.failed) return false;
    if (size_t(c.end - c.at) < n) {
        c.Fail("it ends inside a record");
        return false;
    }
    return true;
}

// Low byte first: the bytes 34 12 give 0x1234. A failed read also returns 0, so a caller that
// treats 0 specially must look at c.failed.
uint16_t ReadU16(DbReadCursor& c) {
    if (!Need(c, 2)) return 0;
    uint16_t v = uint16_t(c.at[0] | (c.at[1] << 8));
    c.at += 2;
    return v;
}

uint32_t ReadU32(DbReadCursor& c) {
    if (!Need(c, 4)) return 0;
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
    // shift into the sign bit.
    uint32_t v = uint32_t(c.at[0]) | (uint32_t(c.at[1]) << 8) | (uint32_t(c.at[2]) << 16) |
                 (uint32_t(c.at[3]) << 24);
    c.at += 4;
    return v;
}

void Skip(DbReadCursor& c, size_t n) {
    if (Need(c, n)) c.at += n;
}

// With a null at nothing is stored and the size is still returned. The writers below share this
// rule, so one code path both measures and writes. A non-null buffer must be large enough, as no
// bound is checked here.
size_t PutU16(uint8_t*& at, uint16_t v) {
    if (at) {
        at[0] = uint8_t(v);
        at[1] = uint8_t(v >> 8);
        at += 2;
    }
    return 2;
}

size_t PutU32(uint8_t*& at, uint32_t v) {
    if (at) {
        for (int i = 0; i < 4; i++) at[i] = uint8_t(v >> (8 * i));
        at += 4;
    }
    return 4;
}

// The count, the class header and the record loop that the three decoders share. Each
// record is read by readOne; the array is only kept when the whole stream decoded.
template <class Rec, class ReadOne, class Release>
bool Decode(const uint8_t* data, size_t size, size_t minRecord, uint32_t& count, Rec*& records,
            std::string* why, ReadOne readOne, Release release) {
    // The outputs are cleared first, so every refusal leaves a count of 0 and a null array.
    count = 0;
    records = nullptr;
    DbReadCursor c{data, data ? data + size : data};
    auto refuse = [&](const char* reason) {
        if (why) *why = std::string("The component database is not valid: ") + reason + ".";
        return false;
    };
    if (!data || size == 0) return refuse("it is empty");
    uint32_t n = ReadCount(c);
    if (c.failed) return refuse(c.problem);
    if (n == 0) return refuse("it holds no records");
    // The class header: tag, schema, name length and name, none of them checked.
    ReadObjectTag(c);
    ReadU16(c);
    uint16_t nameLength = ReadU16(c);
    Skip(c, nameLength);
    if (c.failed) return refuse("it ends inside its header");
    // The bytes n records need at the least, with a tag between neighbours: three capacitors need
    // 3 * 31 + 2 * 2 = 97. The sum is taken in 64 bits so that a huge count cannot wrap, and n - 1
    // relies on zero having been refused above.
    const uint64_t least = uint64_t(n) * minRecord + (uint64_t(n) - 1) * 2;
    if (least > uint64_t(c.end - c.at)) return refuse("it ends before its last record");

    // The array must come back zeroed: a record whose reading stops halfway is released too, and
    // its unset pointers have to be null.
    Rec* array = static_cast<Rec*>(tmalloc(sizeof(Rec) * n));
    for (uint32_t k = 0; k < n; k++) {
        // The first record's tag was read with the class header, so tags are read from the second
        // on. Any tag but 0 is accepted; c.failed is tested because a read past the end returns 0
        // as well and has its own reason.
        if (k > 0 && ReadObjectTag(c) == 0 && !c.failed) c.Fail("a record has the object tag 0");
        if (!c.failed) readOne(c, array[k]);
        if (c.failed) {
            // The range includes record k, which may already own some strings.
            for (uint32_t j = 0; j <= k; j++) release(&array[j]);
            free(array);
            return refuse(c.problem);
        }
    }
    count = n;
    records = array;
    return true;
}

char* Text(int width, const char* format, double value) { return NewPaddedText(width, format, value); }

// Reads the fields in file order and turns SI units into the texts shown: farads to microfarads,
// henries to nanohenries. The reserved floats must be read as well, or the fields behind them
// would shift.
void ReadCap(DbReadCursor& c, sCap& r) {
    r.mfg = ReadCString(c);
    r.pn = ReadCString(c);
    r.type = ReadCString(c);
    float farads = ReadFloat(c);
    float volts = ReadFloat(c);
    float amps = ReadFloat(c);
    float ohms = ReadFloat(c);
    ReadFloat(c);  // reserved
    float henries = ReadFloat(c);
    ReadFloat(c);  // reserved
    if (c.failed) return;
    float micro = farads * 1e6f;
    // Above 1 microfarad two decimals are enough, as in "4.70"; smaller values need six, so 100 nF
    // becomes "0.100000".
    r.value = Text(9, micro > 1.0f ? "%.2f" : "%.6f", micro);
    r.voltage = Text(7, "%.1f", volts);
    r.Irms = Text(7, "%.3f", amps);
    r.Rser = Text(7, "%.4f", ohms);
    r.Lser = Text(3, "%g", double(henries) * 1e9);
}

void ReadInd(DbReadCursor& c, sInd& r) {
    r.mfg = ReadCString(c);
    r.pn = ReadCString(c);
    float henries = ReadFloat(c);
    float amps = ReadFloat(c);
    float ohms = ReadFloat(c);
    float parallel = ReadFloat(c);
    float farads = ReadFloat(c);
    if (c.failed) return;
    r.L = Text(10, "%.3f", double(henries) * 1e6);
    r.Ipk = Text(8, "%.3f", amps);
    r.Rser = Text(10, "%.6f", ohms);
    // Zero, a negative value or NaN takes the fixed text instead of a number. It is copied because
    // the record frees its strings one by one.
    r.Rpar = parallel > 0 ? Text(8, "%.0f", parallel) : copy(kInfiniteRpar);
    r.Cpar = Text(6, "%.3f", double(farads) * 1e12);
}

// The power comes before the tolerance in the file. The tolerance is stored as a fraction and
// shown in percent: 0.05 becomes "5.00".
void ReadRes(DbReadCursor& c, sRes& r) {
    r.mfg = ReadCString(c);
    r.pn = ReadCString(c);
    float ohms = ReadFloat(c);
    float watts = ReadFloat(c);
    float fraction = ReadFloat(c);
    if (c.failed) return;
    r.R = Text(12, "%.1f", ohms);
    r.tol = Text(10, "%.2f", double(fraction) * 100.0);
    r.pwr = Text(8, "%.3f", watts);
}

// The reverse of the scaling in the readers. The value comes from the text, so it keeps no more
// digits than were printed: 1.23456 microhenries shown as "1.235" is stored as 1.235e-6.
float Stored(const char* text, double scale) { return float(DbTextValue(text) * scale); }

size_t WriteHeader(uint8_t*& at, uint32_t count, const char* className) {
    size_t n = WriteCount(at, count);
    // An empty database is its two-byte count and nothing else; Decode refuses such a stream as
    // holding no records.
    if (count == 0) return n;
    n += PutU16(at, kNewClassTag);
    n += PutU16(at, 0);
    const size_t length = strlen(className);
    // The name is stored by length, without a terminator. For "CInductorRec" the whole header
    // takes 2 + 2 + 2 + 2 + 12 = 20 bytes.
    n += PutU16(at, uint16_t(length));
    if (at) {
        memcpy(at, className, length);
        at += length;
    }
    return n + length;
}

template <class Rec, class WriteOne>
size_t Encode(uint8_t* buffer, uint32_t count, const Rec* records, const char* className,
              WriteOne writeOne) {
    // The writers advance this copy, or leave it null when measuring. Two inductors with empty
    // names come to 20 + 22 + 2 + 22 = 66 bytes either way.
    uint8_t* at = buffer;
    size_t n = WriteHeader(at, count, className);
    for (uint32_t k = 0; k < count; k++) {
        if (k > 0) n += WriteObjectTag(at, kClassObjectTag);
        n += writeOne(at, records[k]);
    }
    return n;
}

// The whole file in memory: an existing regular file, not empty, read completely.
bool ReadWhole(const char* path, std::vector<uint8_t>* data, std::string* why) {
    struct stat st;
    // S_ISREG keeps out directories and devices, whose size says nothing about what can be read.
    if (!path || !*path || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        if (why) *why = std::string("The component database ") + (path ? path : "") +
                        " is missing or empty.";
        return false;
    }
    FILE* f = fopen(path, "rb");
    if (!f) {
        if (why) *why = std::string("The component database ") + path + " cannot be opened.";
        return false;
    }
    data->resize(size_t(st.st_size));
    const size_t got = fread(data->data(), 1, data->size(), f);
    fclose(f);
    // A short read, as when the file shrank after stat, is refused rather than decoded in part.
    if (got != data->size()) {
        if (why) *why = std::string("The component database ") + path + " cannot be read.";
        return false;
    }
    return true;
}

}  // namespace

// Frees the strings but not the record, which is an element of an array. A string field added to
// the record must join this list, or it leaks.
void ReleaseCapStrings(sCap* r) {
    if (!r) return;
    for (char** t : {&r->mfg, &r->pn, &r->type, &r->value, &r->voltage, &r->Irms, &r->Rser, &r->Lser})
        FreeText(*t);
}

void ReleaseIndStrings(sInd* r) {
    if (!r) return;
    for (char** t : {&r->L, &r->mfg, &r->pn, &r->Ipk, &r->Rser, &r->Rpar, &r->Cpar}) FreeText(*t);
}

void ReleaseResStrings(sRes* r) {
    if (!r) return;
    for (char** t : {&r->mfg, &r->pn, &r->R, &r->tol, &r->pwr}) FreeText(*t);
}

// Takes an array from the readers with its count. A null array is accepted whatever the count
// says.
void FreeCaps(sCap* records, uint32_t count) {
    for (uint32_t i = 0; records && i < count; i++) ReleaseCapStrings(&records[i]);
    free(records);
}

void FreeInds(sInd* records, uint32_t count) {
    for (uint32_t i = 0; records && i < count; i++) ReleaseIndStrings(&records[i]);
    free(records);
}

void FreeRess(sRes* records, uint32_t count) {
    for (uint32_t i = 0; records && i < count; i++) ReleaseResStrings(&records[i]);
    free(records);
}

// Puts two spaces in front for each character missing from width: "4.70" at width 9 gets 2 * (9 -
// 4) = 10 spaces and is 14 characters long. A longer number is kept whole. The caller frees the
// result.
char* NewPaddedText(int width, const char* format, double value) {
    char number[400];  // "%.0f" of the largest float has 39 digits, of a double 309
    {
        // Forces a decimal point whatever the user's locale, as DbTextValue expects; the scope
        // ends right after the formatting.
        ScopedCNumericLocale c;
        snprintf(number, sizeof number, format, value);
    }
    const int length = int(strlen(number));
    const int pad = length < width ? 2 * (width - length) : 0;
    char* text = static_cast<char*>(tmalloc(size_t(pad + length + 1)));
    memset(text, ' ', size_t(pad));
    memcpy(text + pad, number, size_t(length) + 1);
    return text;
}

// Reads back what NewPaddedText made, skipping its padding. Null or a text that does not begin
// with a number gives 0, and whatever follows the number is ignored: "  -.5 x" gives -0.5.
double DbTextValue(const char* text) {
    if (!text) return 0.0;
    while (*text == ' ' || *text == '\t') text++;
    const char* p = text;
    if (*p == '+' || *p == '-') p++;
    // Only digits or a decimal point start a number: "infin." and "nan" read as 0.
    if (!(*p >= '0' && *p <= '9') && !(*p == '.' && p[1] >= '0' && p[1] <= '9')) return 0.0;
    char* end;
    // Starts at text, not p, so that the sign is part of the number.
    return StrtodC(text, &end);
}

// ---- Primitives -----------------------------------------------------------------------------

uint32_t ReadCount(DbReadCursor& c) {
    // 0xFFFF announces a 32-bit count: 70000 is stored as FF FF 70 11 01 00.
    uint16_t n = ReadU16(c);
    return n == 0xFFFF ? ReadU32(c) : n;
}

uint16_t ReadObjectTag(DbReadCursor& c) { return ReadU16(c); }

// The length takes one byte, or 0xFF and two bytes, or 0xFF, 0xFFFF and four bytes: 300 is stored
// as FF 2C 01. Returns null on failure, otherwise a new string that the caller frees.
char* ReadCString(DbReadCursor& c) {
    if (!Need(c, 1)) return nullptr;
    size_t length = *c.at++;
    if (length == 0xFF) {
        uint16_t wide = ReadU16(c);
        if (wide == 0xFFFE && !c.failed) {
            c.Fail("a string uses the unsupported length form 0xFF 0xFFFE");
            return nullptr;
        }
        length = wide == 0xFFFF ? ReadU32(c) : wide;
    }
    // The full length must be present before anything is allocated. This also catches a failed
    // length read, since Need refuses once c.failed is set.
    if (!Need(c, length)) return nullptr;
    size_t keep = length < kMaxDbString ? length : kMaxDbString;
    // A zero byte inside the stored text ends the string there.
    const void* zero = memchr(c.at, 0, keep);
    if (zero) keep = size_t(static_cast<const uint8_t*>(zero) - c.at);
    // No terminator is written below, so the extra byte must come back from tmalloc as zero.
    char* text = static_cast<char*>(tmalloc(keep + 1));
    memcpy(text, c.at, keep);
    // Moves on by the stored length, not by what was kept, so a shortened string does not displace
    // the next field.
    c.at += length;
    return text;
}

float ReadFloat(DbReadCursor& c) {
    uint32_t bits = ReadU32(c);
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

size_t WriteCount(uint8_t*& at, uint32_t count) {
    // 65535 already takes the long form of six bytes, because ReadCount takes 0xFFFF as the sign
    // of a 32-bit count.
    if (count < 0xFFFF) return PutU16(at, uint16_t(count));
    return PutU16(at, 0xFFFF) + PutU32(at, count);
}

size_t WriteObjectTag(uint8_t*& at, uint16_t tag) { return PutU16(at, tag); }

size_t WriteStringLength(uint8_t*& at, size_t length) {
    // 255 itself needs the long form, since the byte 0xFF announces it. Lengths must stay below
    // 0xFFFE, where ReadCString sees special forms.
    if (length < 255) {
        if (at) *at++ = uint8_t(length);
        return 1;
    }
    if (at) *at++ = 0xFF;
    return 1 + PutU16(at, uint16_t(length));
}

// Null is written as an empty string. The length is capped first and the blanks at both ends are
// dropped afterwards, so leading blanks count towards the cap: " ab " is stored as the length 2
// and "ab".
size_t WriteCString(uint8_t*& at, const char* text) {
    if (!text) text = "";
    size_t length = strnlen(text, kMaxDbString);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) length--;
    while (length > 1 && (text[0] == ' ' || text[0] == '\t')) text++, length--;
    // The prefix has to wait for the trimming, which changes both text and length.
    const size_t n = WriteStringLength(at, length);
    if (at) {
        memcpy(at, text, length);
        at += length;
    }
    return n + length;
}

// Stores the bit pattern unchanged, so ReadFloat gets back the identical float.
size_t WriteFloat(uint8_t*& at, float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return PutU32(at, bits);
}

// ---- Codecs ---------------------------------------------------------------------------------

bool ReadCapsFromFileData(const uint8_t* data, size_t size, uint32_t& count, sCap*& records,
                          std::string* why) {
    return Decode(data, size, kCapMinBytes, count, records, why, ReadCap, ReleaseCapStrings);
}

bool ReadIndsFromFileData(const uint8_t* data, size_t size, uint32_t& count, sInd*& records,
                          std::string* why) {
    if (!Decode(data, size, kIndMinBytes, count, records, why, ReadInd, ReleaseIndStrings))
        return false;
    // A part without a series resistance is no inductor for the pickers: it is dropped.
    uint32_t kept = 0;
    for (uint32_t k = 0; k < count; k++) {
        // Compares the printed text, not the stored float: 0.4 microohm was printed as "0.000000"
        // and is dropped, while "0.000001" is kept.
        if (DbTextValue(records[k].Rser) < 1e-6)
            ReleaseIndStrings(&records[k]);
        else
            records[kept++] = records[k];
    }
    // The lower count keeps FreeInds away from those stale slots, which would free strings twice.
    // If all parts were dropped, the result is still true, with a count of 0 and an array to free.
    count = kept;
    return true;
}

bool ReadRessFromFileData(const uint8_t* data, size_t size, uint32_t& count, sRes*& records,
                          std::string* why) {
    return Decode(data, size, kResMinBytes, count, records, why, ReadRes, ReleaseResStrings);
}

// Returns the size in bytes; call it with a null buffer first to learn how much to allocate.
size_t WriteCapsToFileData(uint8_t* buffer, uint32_t count, const sCap* records) {
    return Encode(buffer, count, records, "CCapacitorRec", [](uint8_t*& at, const sCap& r) {
        size_t n = WriteCString(at, r.mfg) + WriteCString(at, r.pn) + WriteCString(at, r.type);
        n += WriteFloat(at, Stored(r.value, 1e-6));
        n += WriteFloat(at, Stored(r.voltage, 1.0));
        n += WriteFloat(at, Stored(r.Irms, 1.0));
        n += WriteFloat(at, Stored(r.Rser, 1.0));
        // Zero fills a reserved place, here and after Lser, so that the fields line up with
        // ReadCap.
        n += WriteFloat(at, 0.0f);
        n += WriteFloat(at, Stored(r.Lser, 1e-9));
        n += WriteFloat(at, 0.0f);
        return n;
    });
}

size_t WriteIndsToFileData(uint8_t* buffer, uint32_t count, const sInd* records) {
    return Encode(buffer, count, records, "CInductorRec", [](uint8_t*& at, const sInd& r) {
        size_t n = WriteCString(at, r.mfg) + WriteCString(at, r.pn);
        n += WriteFloat(at, Stored(r.L, 1e-6));
        n += WriteFloat(at, Stored(r.Ipk, 1.0));
        n += WriteFloat(at, Stored(r.Rser, 1.0));
        // A text that is no number is stored as 0, which ReadInd turns into kInfiniteRpar.
        n += WriteFloat(at, Stored(r.Rpar, 1.0));
        n += WriteFloat(at, Stored(r.Cpar, 1e-12));
        return n;
    });
}

size_t WriteRessToFileData(uint8_t* buffer, uint32_t count, const sRes* records) {
    return Encode(buffer, count, records, "CResistorRec", [](uint8_t*& at, const sRes& r) {
        size_t n = WriteCString(at, r.mfg) + WriteCString(at, r.pn);
        n += WriteFloat(at, Stored(r.R, 1.0));
        n += WriteFloat(at, Stored(r.pwr, 1.0));
        // Percent goes back to a fraction: "5.00" is stored as 0.05.
        n += WriteFloat(at, Stored(r.tol, 0.01));
        return n;
    });
}

// ---- Whole files ----------------------------------------------------------------------------

sCap* ReadCAPdataBaseFile(const char* path, uint32_t& count, std::string* why) {
    std::vector<uint8_t> data;
    sCap* records = nullptr;
    if (!ReadWhole(path, &data, why)) return nullptr;
    // The result needs no test, since a refused stream leaves records null. The strings are
    // copies, so the file's bytes can go when this returns.
    ReadCapsFromFileData(data.data(), data.size(), count, records, why);
    return records;
}

// A non-null result may come with a count of 0, when no part in the file had a series resistance;
// the array must still be freed with FreeInds.
sInd* ReadINDdataBaseFile(const char* path, uint32_t& count, std::string* why) {
    std::vector<uint8_t> data;
    sInd* records = nullptr;
    if (!ReadWhole(path, &data, why)) return nullptr;
    ReadIndsFromFileData(data.data(), data.size(), count, records, why);
    return records;
}

// Works as the capacitor reader does; the array goes back through FreeRess.
sRes* ReadRESdataBaseFile(const char* path, uint32_t& count, std::string* why) {
    std::vector<uint8_t> data;
    sRes* records = nullptr;
    if (!ReadWhole(path, &data, why)) return nullptr;
    ReadRessFromFileData(data.data(), data.size(), count, records, why);
    return records;
}

// The binary component databases: capacitors (standard.cap), inductors (standard.ind),
// ferrite beads (standard.bead, stored as inductor records) and resistors (standard.res).
//
// A file is one object stream, little-endian throughout:
//   count        u16 number of records; 0xFFFF announces a u32 count after it
//   class header (only when the count is not 0) u16 0xFFFF, u16 schema 0, u16 name length,
//                the class name without terminator ("CCapacitorRec", "CInductorRec",
//                "CResistorRec")
//   records      one after another; from the second on each starts with the u16 object tag
//                0x8001 (a tag of 0 makes the stream invalid)
// A string is a length prefix (one byte below 255, else 0xFF and a u16, a u16 of 0xFFFF then
// announcing a u32) and that many 8-bit characters. Numbers are f32.
//   capacitor  mfg, pn, type; capacitance (F), voltage (V), RMS current (A), series
//              resistance (ohm), 4 reserved bytes, series inductance (H), 4 reserved bytes
//   inductor   mfg, pn; inductance (H), peak current (A), series resistance (ohm), parallel
//              resistance (ohm, 0 or less for none), parallel capacitance (F)
//   resistor   mfg, pn; resistance (ohm), power (W), tolerance as a fraction (0.01 is 1 %)
//
// In memory every field is a text formatted for display (numbers right-aligned with two
// blanks for each character short of the column width, in the units of the list: uF, nH, uH,
// pF, percent). Texts are owned by their record (malloc'd; null when absent); an array of
// records is one block (malloc'd) owned by whoever received it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sCap {
    char* mfg;      // manufacturer
    char* pn;       // part number
    char* type;     // dielectric or construction
    char* value;    // capacitance, uF
    char* voltage;  // voltage rating, V
    char* Irms;     // RMS current rating, A
    char* Rser;     // series resistance, ohm
    char* Lser;     // series inductance, nH
};

struct sInd {
    char* L;     // inductance, uH
    char* mfg;   // manufacturer
    char* pn;    // part number
    char* Ipk;   // peak current, A
    char* Rser;  // series resistance, ohm
    char* Rpar;  // parallel resistance, ohm; kInfiniteRpar for none
    char* Cpar;  // parallel capacitance, pF
};

struct sRes {
    char* mfg;  // manufacturer
    char* pn;   // part number
    char* R;    // resistance, ohm
    char* tol;  // tolerance, percent
    char* pwr;  // power rating, W
};

// The Rpar text of an inductor without a parallel resistance.
constexpr const char* kInfiniteRpar = "        infin.";
// Strings are cut to this many characters on reading and on writing.
constexpr size_t kMaxDbString = 511;

// Free every text of one record and leave its fields null.
void ReleaseCapStrings(sCap* r);
void ReleaseIndStrings(sInd* r);
void ReleaseResStrings(sRes* r);
// Free count records and the array.
void FreeCaps(sCap* records, uint32_t count);
void FreeInds(sInd* records, uint32_t count);
void FreeRess(sRes* records, uint32_t count);

// The formatted number preceded by two blanks for every character it is short of width (a
// new text, free with free).
char* NewPaddedText(int width, const char* format, double value);
// A record text read as a number: leading blanks and tabs skipped; 0 when it does not begin
// with a number (so "        infin." reads as 0 here).
double DbTextValue(const char* text);

// Decode a whole stream of size bytes into a new array of records. On success: true, count
// and records set. On failure (a count of 0, a zero object tag, a stream that ends inside a
// record or uses the unsupported 0xFF 0xFFFE string length): false, count 0, records null,
// and *why (when given) says what was wrong. Inductor streams lose every record whose Rser
// reads below 1e-6 (also for standard.bead).
bool ReadCapsFromFileData(const uint8_t* data, size_t size, uint32_t& count, sCap*& records,
                          std::string* why = nullptr);
bool ReadIndsFromFileData(const uint8_t* data, size_t size, uint32_t& count, sInd*& records,
                          std::string* why = nullptr);
bool ReadRessFromFileData(const uint8_t* data, size_t size, uint32_t& count, sRes*& records,
                          std::string* why = nullptr);

// Encode count records into buffer and return the number of bytes; a null buffer only
// computes the size (make one sizing pass, allocate, then write).
size_t WriteCapsToFileData(uint8_t* buffer, uint32_t count, const sCap* records);
size_t WriteIndsToFileData(uint8_t* buffer, uint32_t count, const sInd* records);
size_t WriteRessToFileData(uint8_t* buffer, uint32_t count, const sRes* records);

// Read an existing, non-empty regular file whole and decode it; null when the file cannot be
// read or does not decode (count is set by the decoder only; *why as above, or the reason
// the file could not be read).
sCap* ReadCAPdataBaseFile(const char* path, uint32_t& count, std::string* why = nullptr);
sInd* ReadINDdataBaseFile(const char* path, uint32_t& count, std::string* why = nullptr);
sRes* ReadRESdataBaseFile(const char* path, uint32_t& count, std::string* why = nullptr);

// The primitives of the stream. A reading cursor knows where its data ends: a read past it
// sets failed, reads zeros and never moves beyond the end. The writers take a cursor that
// may be null (size only) and advance it; each returns its size in bytes.
struct DbReadCursor {
    const uint8_t* at;
    const uint8_t* end;
    bool failed = false;
    const char* problem = nullptr;  // the first failure's reason
    void Fail(const char* why) {
        if (!failed) problem = why;
        failed = true;
    }
};
uint32_t ReadCount(DbReadCursor& c);
uint16_t ReadObjectTag(DbReadCursor& c);
// A new text of at most kMaxDbString characters (cut at a byte 0); the cursor passes the
// whole string.
char* ReadCString(DbReadCursor& c);
float ReadFloat(DbReadCursor& c);
size_t WriteCount(uint8_t*& at, uint32_t count);
size_t WriteObjectTag(uint8_t*& at, uint16_t tag);
size_t WriteStringLength(uint8_t*& at, size_t length);
// The text cut to kMaxDbString characters, trailing blanks and tabs removed, leading ones
// removed while more than one character remains; null writes the empty string.
size_t WriteCString(uint8_t*& at, const char* text);
size_t WriteFloat(uint8_t*& at, float value);

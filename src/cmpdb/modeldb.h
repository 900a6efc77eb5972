// The text databases of semiconductor models in the component folder (standard.bjt,
// standard.dio, standard.jft, standard.mos): SPICE files whose .model lines carry descriptive
// keywords (maker, ratings) beside the model parameters. A record per .model line, a service
// per kind that loads its file lazily, filters it by polarity, hands out copies for the
// pickers and looks models up by name; the reader of logical SPICE lines; and the merge of a
// released database into the user's.
//
// Everything here runs on the main thread: the line reader and the keyword extraction keep
// their results in single buffers, and one database file is read at a time.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- Logical lines --------------------------------------------------------------------------

// The next logical line of a SPICE text file ('+' continuations joined with single blanks,
// comment lines skipped, white space conditioned), in a buffer of the reader's own; null at the
// end. GetSpiceLine(null) resets the reader (every reader of a file calls it after closing).
const char* GetSpiceLine(FILE* file);
// The characters the reader has searched for in-line comments since it was last reset: the
// work of joining continued lines, about one search of each character of the file.
uint64_t SpiceLineCharactersSearched();
// The text after the '+' when the first character that is not white space is '+'; else null.
const char* IsContinuation(const char* text);
// "P-chan", "N-chan" or "" from a .model line's type word ("vdmos": "P-chan" when the line
// says "pchan" anywhere, in any case).
const char* TypeFromModel(const char* line);

// ---- Records (one per logical .model line) --------------------------------------------------
// Text fields are owned copies, "" when the keyword is absent; polarity texts are constants.
// Numbers are read with the engineering reader; an absent keyword reads as 0.

class CBjtRec {
public:
    explicit CBjtRec(const char* line);
    ~CBjtRec();
    CBjtRec(const CBjtRec&) = delete;
    CBjtRec& operator=(const CBjtRec&) = delete;

    char* name;
    char* mfg;
    char* line;
    const char* polarity;  // "npn" or "pnp"
    double Vceo;           // V
    double IcRating;       // A
};

class CDiodeRec {
public:
    explicit CDiodeRec(const char* line);
    ~CDiodeRec();
    CDiodeRec(const CDiodeRec&) = delete;
    CDiodeRec& operator=(const CDiodeRec&) = delete;

    char* name;
    char* type;
    char* mfg;
    char* line;
    double Iave;  // A
    double Vpk;   // V
};

class CJfetRec {
public:
    explicit CJfetRec(const char* line);
    ~CJfetRec();
    CJfetRec(const CJfetRec&) = delete;
    CJfetRec& operator=(const CJfetRec&) = delete;

    char* name;
    char* mfg;
    char* line;
    const char* polarity;  // "njf" or "pjf"
};

class CMosfetRec {
public:
    explicit CMosfetRec(const char* line);
    ~CMosfetRec();
    CMosfetRec(const CMosfetRec&) = delete;
    CMosfetRec& operator=(const CMosfetRec&) = delete;

    char* name;
    char* mfg;
    char* line;
    const char* polarity;  // "N-chan", "P-chan" or ""
    double Vds;            // V
    double Ron;            // ohm
    double Qg;             // C
};

// ---- Services -------------------------------------------------------------------------------

// What the four services share: the loaded records in file order followed by a null pointer,
// the database's path (the component folder's default file from the first load on), whether
// the file has been read (also when it could not be opened) and the polarity filter (0 for all
// models, else 'N' or 'P').
template <class Rec>
class ModelServ {
public:
    ModelServ() = default;
    ~ModelServ() { DestroyArray(false); }
    ModelServ(const ModelServ&) = delete;
    ModelServ& operator=(const ModelServ&) = delete;

    Rec** records = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    char path[1024] = {};
    bool loaded = false;
    char filter = 0;

    // Reads the file unless it is loaded (the records go, the filter stays).
    void UpdateDatabase();
    // Deletes the records and the array; clears the filter unless keepFilter.
    void DestroyArray(bool keepFilter);
    // Forgets the records and the filter: the next access reads the file again.
    void InvalidateDatabase();
    // The polarity character of a line: 'N' or 'P' (the MOSFET's 0 for an unknown type).
    static char ExtractPolarity(const char* line);

protected:
    void ReadDataBase();
    // Copies of the loaded records for a picker; the caller owns the array and the records.
    Rec** Find(uint32_t& n, char polarity, bool freeOnChange);
    Rec* Lookup(const char* name);
    Rec* Lookup(const char* name, char polarity);
};

class CBjtServ : public ModelServ<CBjtRec> {
public:
    void ReadBjtDataBase() { ReadDataBase(); }
    // polarity: the first character of "npn" or "pnp", or 0 for all; the array ends in null.
    CBjtRec** FindBipolars(uint32_t& n, char polarity) { return Find(n, polarity, false); }
    // The service's own record (valid until the next reload) or null.
    CBjtRec* LookupBipolar(const char* name) { return Lookup(name); }
    CBjtRec* LookupBipolar(const char* name, char polarity) { return Lookup(name, polarity); }
};

class CJfetServ : public ModelServ<CJfetRec> {
public:
    void ReadJfetDataBase() { ReadDataBase(); }
    CJfetRec** FindJfets(uint32_t& n, char polarity) { return Find(n, polarity, false); }
    CJfetRec* LookupJfet(const char* name) { return Lookup(name); }
    CJfetRec* LookupJfet(const char* name, char polarity) { return Lookup(name, polarity); }
};

class CMosfetServ : public ModelServ<CMosfetRec> {
public:
    void ReadMosfetDataBase() { ReadDataBase(); }
    // The array's first n slots are the records (callers free by count).
    CMosfetRec** FindMosfets(uint32_t& n, char polarity) { return Find(n, polarity, true); }
    CMosfetRec* LookupMosfet(const char* name) { return Lookup(name); }
    CMosfetRec* LookupMosfet(const char* name, char polarity) { return Lookup(name, polarity); }
};

// Diodes have no polarity filter.
class CDiodeServ : public ModelServ<CDiodeRec> {
public:
    void ReadDiodeDataBase() { ReadDataBase(); }
    void DestroyArray() { ModelServ::DestroyArray(false); }
    CDiodeRec** FindDiodes(uint32_t& n) { return Find(n, 0, false); }
    CDiodeRec* LookupDiode(const char* name);
};

extern CBjtServ Qserver;
extern CDiodeServ Dserver;
extern CJfetServ Jserver;
extern CMosfetServ Mserver;

// ---- Whole files ----------------------------------------------------------------------------

// Every .model line of the file (no polarity filter) into a new null-terminated array; 0 for a
// null or empty path or a file that cannot be opened, else 1.
int ReadBJTdataBaseFile(const char* path, CBjtRec**& records, uint32_t& count, uint32_t& capacity);
int ReadDiodeDataBaseFile(const char* path, CDiodeRec**& records, uint32_t& count,
                          uint32_t& capacity);
int ReadJFETdataBaseFile(const char* path, CJfetRec**& records, uint32_t& count,
                         uint32_t& capacity);
int ReadMosfetDataBaseFile(const char* path, CMosfetRec**& records, uint32_t& count,
                           uint32_t& capacity);

// The index of the first record of that name (case ignored), scanning to the null; -1 when
// there is none, the name is null or empty, or the array is null.
int lookupBjtIndex(const char* name, CBjtRec* const* records);
int lookupDiodeIndex(const char* name, CDiodeRec* const* records);
int lookupJfetIndex(const char* name, CJfetRec* const* records);
int lookupMosfetIndex(const char* name, CMosfetRec* const* records);

// Keeps the first record of every name (case ignored), deletes the later ones, closes the
// gaps and puts the null after the last record kept.
void DeleteDuplicateBJTs(CBjtRec** records, uint32_t& count);
void DeleteDuplicateDiodes(CDiodeRec** records, uint32_t& count);
void DeleteDuplicateJfets(CJfetRec** records, uint32_t& count);
void DeleteDuplicateMOSFETs(CMosfetRec** records, uint32_t& count);

// The release database merged into the user's: the user's models in order (the first of each
// name), each replaced by the release model of the same name (case ignored), the release's
// other models appended in release order; each written as one physical line after a two-line
// header. A missing user database: the release is copied. The user's file is backed up to
// ".bak" first. 1 on success, 0 on failure.
int MergeBJTdataBaseFiles(const char* out, const char* release, const char* user);
int MergeDiodeDataBaseFiles(const char* out, const char* release, const char* user);
int MergeJEFTdataBaseFiles(const char* out, const char* release, const char* user);
int MergeMosfetDataBaseFiles(const char* out, const char* release, const char* user);

/*
 * Turns .model lines into record objects kept in growing arrays that end in a null pointer.
 * GetSpiceLine joins physical lines into one logical line, ReadModels builds a record from it, and
 * the record cuts its fields from its own copy of the text. The services load, filter and copy
 * such arrays, while the whole-file functions fill arrays the caller owns. Merge moves records
 * from one array to another and writes the result. All of them share the line reader's state, so
 * it must be reset before another file is begun.
 */
#include "cmpdb/modeldb.h"

#include "cmpdb/compserv.h"
#include "settings/folders.h"

#include "foundation/dstring.h"
#include "foundation/engineering.h"
#include "foundation/lineread.h"
#include "foundation/miscutil.h"
#include "foundation/missinglink.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>

CBjtServ Qserver;
CDiodeServ Dserver;
CJfetServ Jserver;
CMosfetServ Mserver;

// ---- Logical lines --------------------------------------------------------------------------

namespace {

DString g_spiceLine;
// One physical line is read ahead, because only the following line tells whether the current one
// is continued. The flag separates the end of the file from a blank line, as both leave this text
// empty.
std::string g_lookAhead;
bool g_haveLookAhead = false;
uint64_t g_searched = 0;

// The next physical line into the look-ahead; false at the end of the file.
bool NextPhysical(FILE* file) {
    const char* line = ReadLineNoCRLF(file);
    g_haveLookAhead = line != nullptr;
    g_lookAhead = line ? line : "";
    return g_haveLookAhead;
}

// Cuts the logical line at its in-line comment by the rule of
// DString::TruncatInLineSPICEcomments, where the text before `from` is a text that was cut
// before (it holds no ';' and no " $ ", and it does not end in " $"): a ';' can only be
// found from `from` on and a " $ " from two characters before it, so each continuation
// costs its own length and a long logical line is read in linear time.
void CutInLineComment(DString& line, uint32_t from) {
    if (!line.m_str || line.m_len == 0) return;
    const uint32_t start = from > 2 ? from - 2 : 0;
    g_searched += line.m_len - start;
    if (char* p = std::strchr(line.m_str + from, ';')) {
        *p = 0;
        line.m_len = static_cast<uint32_t>(p - line.m_str);
        if (line.m_len == 0) return;
    }
    if (start < line.m_len) {
        if (char* p = std::strstr(line.m_str + start, " $ ")) {
            *p = 0;
            line.m_len = static_cast<uint32_t>(p - line.m_str);
        }
    }
    // A " $" at the very end has no blank after it and escapes the search above. Left in place, it
    // would form " $ " with the blank joined next, and the following continuation would be cut
    // away. "R1 a b $" shrinks from 8 characters to 6.
    if (line.m_len >= 2 && line.m_str[line.m_len - 1] == '$' && line.m_str[line.m_len - 2] == ' ') {
        line.m_len -= 2;
        line.m_str[line.m_len] = 0;
    }
}

}  // namespace

uint64_t SpiceLineCharactersSearched() { return g_searched; }

const char* IsContinuation(const char* text) {
    if (!text) return nullptr;
    while (*text && isspace(static_cast<unsigned char>(*text))) ++text;
    return *text == '+' ? text + 1 : nullptr;
}

const char* GetSpiceLine(FILE* file) {
    // A caller that stops before the end leaves a line in the look-ahead; without this reset it
    // would come back as the first line of the next file.
    if (!file) {
        g_spiceLine.Set("");
        g_lookAhead.clear();
        g_haveLookAhead = false;
        g_searched = 0;
        ReadLineNoCRLF(nullptr);
        return nullptr;
    }
    bool first = g_haveLookAhead && !g_lookAhead.empty();
    if (!first) first = NextPhysical(file);
    if (!first) {
        g_haveLookAhead = false;
        return nullptr;
    }
    g_spiceLine.Set(g_lookAhead.c_str());
    NextPhysical(file);
    // The text before this length has lost its in-line comment.
    uint32_t cut = 0;
    while (g_haveLookAhead) {
        const char* rest = IsContinuation(g_lookAhead.c_str());
        if (!rest) break;
        // The comment has to go before the next piece is joined, or it would swallow that piece:
        // "R1 a b ; load" followed by "+ 10k" becomes "R1 a b " and then "R1 a b  10k".
        CutInLineComment(g_spiceLine, cut);
        cut = g_spiceLine.m_len;
        // A '+' directly before a word needs the blank: "L=2u" and "+W=1u" would otherwise run
        // together as "L=2uW=1u".
        if (!isspace(static_cast<unsigned char>(rest[0]))) g_spiceLine.Cat(' ');
        // rest points into the look-ahead, so it is appended before the next read overwrites that
        // text.
        g_spiceLine.Cat(rest);
        NextPhysical(file);
    }
    g_spiceLine.ConditionSPICEwhiteSpace();
    return g_spiceLine.str();
}

// The first letter of the third word decides: PMOS gives "P-chan", NMOS "N-chan". VDMOS starts
// with neither and is settled by the rest of the line; other types give an empty text.
const char* TypeFromModel(const char* line) {
    if (!line) return "";
    const char* p = line;
    GetField(&p);
    GetField(&p);
    const std::string word = GetField(&p);
    const char c = char(toupper(static_cast<unsigned char>(word.empty() ? 0 : word[0])));
    if (c == 'P') return "P-chan";
    if (c == 'N') return "N-chan";
    if (ciprefix("vdmos", word.c_str())) return stristr(line, "pchan") ? "P-chan" : "N-chan";
    return "";
}

// ---- Records --------------------------------------------------------------------------------

namespace {

// The model name (second word) and the text after the type word (third word) of a line.
struct ModelWords {
    std::string name;
    const char* rest;
};

ModelWords SplitModelLine(const char* line) {
    const char* p = line;
    GetField(&p);
    ModelWords w;
    w.name = GetField(&p);
    GetField(&p);
    w.rest = p;
    return w;
}

// Copies the value at once, since the next extraction reuses the buffer. Even an absent keyword
// gives heap memory, so the destructors can free the field without a test.
char* Keyword(const char* rest, const char* key) {
    const char* v = ExtractParam(rest, key);
    return copy(v ? v : "");
}

double Number(const char* rest, const char* key) {
    const char* v = ExtractParam(rest, key);
    return v ? EngAtof(v) : 0.0;
}

}  // namespace

// The text is copied first, as it can be the line reader's buffer. The line is kept whole, so Find
// can build a second record from it and Merge can write it out.
CBjtRec::CBjtRec(const char* text) {
    line = copy(text ? text : "");
    const ModelWords w = SplitModelLine(line);
    name = copy(w.name.c_str());
    Vceo = Number(w.rest, "Vceo");
    IcRating = Number(w.rest, "IcRating");
    mfg = Keyword(w.rest, "mfg");
    // "pnp" counts anywhere in the line, the name included. ExtractPolarity makes the same test,
    // so the filter and this field agree.
    polarity = stristr(line, "pnp") ? "pnp" : "npn";
}

CBjtRec::~CBjtRec() {
    free(name);
    free(mfg);
    free(line);
}

CDiodeRec::CDiodeRec(const char* text) {
    line = copy(text ? text : "");
    const ModelWords w = SplitModelLine(line);
    name = copy(w.name.c_str());
    Iave = Number(w.rest, "Iave");
    Vpk = Number(w.rest, "Vpk");
    type = Keyword(w.rest, "type");
    mfg = Keyword(w.rest, "mfg");
}

CDiodeRec::~CDiodeRec() {
    free(name);
    free(type);
    free(mfg);
    free(line);
}

CJfetRec::CJfetRec(const char* text) {
    line = copy(text ? text : "");
    const ModelWords w = SplitModelLine(line);
    name = copy(w.name.c_str());
    mfg = Keyword(w.rest, "mfg");
    polarity = stristr(line, "pjf") ? "pjf" : "njf";
}

CJfetRec::~CJfetRec() {
    free(name);
    free(mfg);
    free(line);
}

CMosfetRec::CMosfetRec(const char* text) {
    line = copy(text ? text : "");
    const ModelWords w = SplitModelLine(line);
    name = copy(w.name.c_str());
    Vds = Number(w.rest, "Vds");
    Ron = Number(w.rest, "Ron");
    Qg = Number(w.rest, "Qg");
    mfg = Keyword(w.rest, "mfg");
    polarity = TypeFromModel(line);
}

CMosfetRec::~CMosfetRec() {
    free(name);
    free(mfg);
    free(line);
}

// ---- Arrays of records ----------------------------------------------------------------------

namespace {

template <class Rec>
struct Kind;
template <>
struct Kind<CBjtRec> {
    static constexpr const char* kFile = "standard.bjt";
    static constexpr uint32_t kFirstCapacity = 256;
};
template <>
struct Kind<CDiodeRec> {
    static constexpr const char* kFile = "standard.dio";
    static constexpr uint32_t kFirstCapacity = 32;
};
template <>
struct Kind<CJfetRec> {
    static constexpr const char* kFile = "standard.jft";
    static constexpr uint32_t kFirstCapacity = 64;
};
template <>
struct Kind<CMosfetRec> {
    static constexpr const char* kFile = "standard.mos";
    static constexpr uint32_t kFirstCapacity = 1024;
};

// Room for one more record and the terminating null: the capacity doubles (from 0 it becomes
// the kind's first capacity) whenever count has reached capacity minus one.
template <class Rec>
void Grow(Rec**& records, uint32_t count, uint32_t& capacity) {
    // One slot stays free for the null. With capacity 256, a count of 254 returns here since 255 <
    // 256; a count of 255 goes on and the array grows to 512.
    if (records && count + 1 < capacity) return;
    const uint32_t next = capacity ? capacity * 2 : Kind<Rec>::kFirstCapacity;
    records = static_cast<Rec**>(trealloc(records, sizeof(Rec*) * next));
    capacity = next;
}

// Stops at the first null slot, so an emptied slot hides those after it. Merge relies on this once
// it has moved the records out and wants just the array freed.
template <class Rec>
void DeleteRecords(Rec**& records, uint32_t count) {
    if (records)
        for (uint32_t i = 0; i < count && records[i]; i++) delete records[i];
    free(records);
    records = nullptr;
}

bool IsModelLine(const char* line) { return strncasecmp(line, ".model", 6) == 0; }

// Every .model line of an open file whose polarity passes the filter (0: every line).
template <class Rec>
void ReadModels(FILE* f, Rec**& records, uint32_t& count, uint32_t& capacity, char filter) {
    // Gives an array even when no line qualifies, so the closing null has a slot. New records go
    // after those already there.
    if (!records) Grow(records, count, capacity);
    while (const char* line = GetSpiceLine(f)) {
        if (!IsModelLine(line)) continue;
        if (filter && ModelServ<Rec>::ExtractPolarity(line) != filter) continue;
        Grow(records, count, capacity);
        records[count++] = new Rec(line);
    }
    records[count] = nullptr;
}

template <class Rec>
int ReadFile(const char* path, Rec**& records, uint32_t& count, uint32_t& capacity) {
    // Overwrites the caller's array pointer without freeing it, so pass one that owns nothing.
    records = nullptr;
    count = capacity = 0;
    FILE* f = path && *path ? fopen(path, "rb") : nullptr;
    if (!f) return 0;
    ReadModels(f, records, count, capacity, 0);
    fclose(f);
    GetSpiceLine(nullptr);
    return 1;
}

template <class Rec>
int LookupIndex(const char* name, Rec* const* records) {
    if (!name || !*name || !records) return -1;
    for (int i = 0; records[i]; i++)
        if (cieq(records[i]->name, name)) return i;
    return -1;
}

template <class Rec>
void DeleteDuplicates(Rec** records, uint32_t& count) {
    if (!records) return;
    uint32_t kept = 0;
    // Compacts in place: kept never passes i, so no unvisited record is overwritten. With names A,
    // b, a, C the third matches A and is deleted, C moves to slot 2 and count becomes 3.
    for (uint32_t i = 0; i < count; i++) {
        bool seen = false;
        for (uint32_t j = 0; j < kept && !seen; j++) seen = cieq(records[j]->name, records[i]->name);
        if (seen) delete records[i];
        else records[kept++] = records[i];
    }
    count = kept;
    records[count] = nullptr;
}

}  // namespace

// ---- Services -------------------------------------------------------------------------------

template <class Rec>
char ModelServ<Rec>::ExtractPolarity(const char* line) {
    // A MOSFET of unknown type gives 0, which matches neither 'N' nor 'P', so it is loaded only
    // without a filter. Diodes also give 0 and must be read with filter 0.
    if constexpr (std::is_same_v<Rec, CBjtRec>) return stristr(line, "pnp") ? 'P' : 'N';
    else if constexpr (std::is_same_v<Rec, CJfetRec>) return stristr(line, "pjf") ? 'P' : 'N';
    else if constexpr (std::is_same_v<Rec, CMosfetRec>) return TypeFromModel(line)[0];
    else return 0;
}

// Leaves loaded alone: a caller that wants the file read again must clear it too, as
// InvalidateDatabase does. Pointers that Lookup returned are dead afterwards.
template <class Rec>
void ModelServ<Rec>::DestroyArray(bool keepFilter) {
    DeleteRecords(records, count);
    count = capacity = 0;
    if (!keepFilter) filter = 0;
}

template <class Rec>
void ModelServ<Rec>::InvalidateDatabase() {
    DestroyArray(false);
    loaded = false;
}

template <class Rec>
void ModelServ<Rec>::UpdateDatabase() {
    if (loaded) return;
    DestroyArray(true);
    if (!path[0]) {
        const std::string p = JoinPath(m_CmpDir, Kind<Rec>::kFile, nullptr);
        if (p.size() < sizeof path) memcpy(path, p.c_str(), p.size() + 1);
    }
    ReadDataBase();
    // Set even when nothing could be opened, so a missing file is not tried again at each access;
    // InvalidateDatabase or a change of filter brings a new attempt.
    loaded = true;
}

// Adds to the records present, so calling it twice without DestroyArray in between would hold each
// model twice.
template <class Rec>
void ModelServ<Rec>::ReadDataBase() {
    FILE* f = path[0] ? fopen(path, "rb") : nullptr;
    if (!f) return;
    ReadModels(f, records, count, capacity, filter);
    fclose(f);
    GetSpiceLine(nullptr);
}

template <class Rec>
Rec** ModelServ<Rec>::Find(uint32_t& n, char polarity, bool freeOnChange) {
    // The filter is compared with the capitals ExtractPolarity returns, so the 'n' of "npn"
    // becomes 'N' here.
    if (polarity >= 'a' && polarity <= 'z') polarity = char(polarity - 'a' + 'A');
    if (polarity != filter) {
        filter = polarity;
        loaded = false;
        if (freeOnChange) DestroyArray(true);
    }
    UpdateDatabase();
    n = count;
    // One slot more than the records (zero): the terminating null where the caller expects one.
    Rec** copies = static_cast<Rec**>(tmalloc(sizeof(Rec*) * (size_t(count) + 1)));
    for (uint32_t i = 0; i < count; i++) copies[i] = new Rec(records[i]->line);
    return copies;
}

// Searches only the models that passed the filter in force: after Find with 'P', an N type is not
// found until the filter changes.
template <class Rec>
Rec* ModelServ<Rec>::Lookup(const char* name) {
    if (!name) return nullptr;
    if (!loaded) UpdateDatabase();
    const int i = LookupIndex(name, records);
    return i < 0 ? nullptr : records[i];
}

template <class Rec>
Rec* ModelServ<Rec>::Lookup(const char* name, char polarity) {
    if (!name) return nullptr;
    // The polarity is compared as given, unlike in Find, so it has to be 'N', 'P' or 0. The new
    // filter is set before UpdateDatabase, because the reading applies it.
    if (polarity != filter) {
        DestroyArray(true);
        filter = polarity;
        loaded = false;
        UpdateDatabase();
    }
    return Lookup(name);
}

CDiodeRec* CDiodeServ::LookupDiode(const char* name) {
    if (!name) return nullptr;
    if (!loaded) UpdateDatabase();
    const int i = lookupDiodeIndex(name, records);
    return i < 0 ? nullptr : records[i];
}

template class ModelServ<CBjtRec>;
template class ModelServ<CDiodeRec>;
template class ModelServ<CJfetRec>;
template class ModelServ<CMosfetRec>;

// ---- Whole files ----------------------------------------------------------------------------

int ReadBJTdataBaseFile(const char* path, CBjtRec**& r, uint32_t& n, uint32_t& cap) {
    return ReadFile(path, r, n, cap);
}
int ReadDiodeDataBaseFile(const char* path, CDiodeRec**& r, uint32_t& n, uint32_t& cap) {
    return ReadFile(path, r, n, cap);
}
int ReadJFETdataBaseFile(const char* path, CJfetRec**& r, uint32_t& n, uint32_t& cap) {
    return ReadFile(path, r, n, cap);
}
int ReadMosfetDataBaseFile(const char* path, CMosfetRec**& r, uint32_t& n, uint32_t& cap) {
    return ReadFile(path, r, n, cap);
}

int lookupBjtIndex(const char* name, CBjtRec* const* r) { return LookupIndex(name, r); }
int lookupDiodeIndex(const char* name, CDiodeRec* const* r) { return LookupIndex(name, r); }
int lookupJfetIndex(const char* name, CJfetRec* const* r) { return LookupIndex(name, r); }
int lookupMosfetIndex(const char* name, CMosfetRec* const* r) { return LookupIndex(name, r); }

void DeleteDuplicateBJTs(CBjtRec** r, uint32_t& n) { DeleteDuplicates(r, n); }
void DeleteDuplicateDiodes(CDiodeRec** r, uint32_t& n) { DeleteDuplicates(r, n); }
void DeleteDuplicateJfets(CJfetRec** r, uint32_t& n) { DeleteDuplicates(r, n); }
void DeleteDuplicateMOSFETs(CMosfetRec** r, uint32_t& n) { DeleteDuplicates(r, n); }

// ---- Merges ---------------------------------------------------------------------------------

namespace {

// The backup comes first, and both files are read completely before out is opened for writing, so
// out may name the user's own file. A merged result holds .model lines below its header; other
// lines of the inputs are dropped.
template <class Rec>
int Merge(const char* out, const char* release, const char* user) {
    if (!out || !*out || !release || !*release) return 0;
    auto copyRelease = [&] { return CopyCreatingDirectories(release, out) == 1 ? 1 : 0; };
    if (!user || !*user || !FileExists(user)) return copyRelease();
    // A backup that cannot be made refuses the merge (rather than ending the program): the
    // user's database stays as it is.
    if (!BackupBeforeMerge(user)) return 0;
    Rec** mine = nullptr;
    uint32_t mineCount = 0, mineCapacity = 0;
    if (!ReadFile(user, mine, mineCount, mineCapacity)) return copyRelease();
    DeleteDuplicates(mine, mineCount);
    Rec** theirs = nullptr;
    uint32_t theirCount = 0, theirCapacity = 0;
    if (!ReadFile(release, theirs, theirCount, theirCapacity)) {
        DeleteRecords(mine, mineCount);
        return 0;
    }
    for (uint32_t k = 0; k < theirCount; k++) {
        Rec* r = theirs[k];
        // The record now belongs to mine. Emptying the slot keeps DeleteRecords(theirs) from
        // deleting it.
        theirs[k] = nullptr;
        // The search also covers release models appended earlier, so of two with one name in the
        // release the later wins. User A, B and release b, C, c give A, b, c.
        const int i = LookupIndex(r->name, mine);
        if (i >= 0) {
            delete mine[i];
            mine[i] = r;
        } else {
            Grow(mine, mineCount, mineCapacity);
            mine[mineCount++] = r;
            mine[mineCount] = nullptr;
        }
    }
    DeleteRecords(theirs, theirCount);
    FILE* f = fopen(out, "w");
    if (!f) {
        chmod(out, 0644);
        f = fopen(out, "w");
    }
    int ok = 0;
    if (f) {
        time_t now = time(nullptr);
        struct tm parts;
        localtime_r(&now, &parts);
        fprintf(f, "* Copyright (c) 2000-%d the Corvena developers. All rights reserved.\n*\n",
                parts.tm_year + 1900);
        for (uint32_t i = 0; i < mineCount; i++) fprintf(f, "%s\n", mine[i]->line);
        // The error flag must be read before fclose ends the stream. fclose can itself fail when
        // it flushes the last data, so both results count.
        const bool written = !ferror(f);
        ok = fclose(f) == 0 && written ? 1 : 0;
    }
    DeleteRecords(mine, mineCount);
    return ok;
}

}  // namespace

int MergeBJTdataBaseFiles(const char* out, const char* release, const char* user) {
    return Merge<CBjtRec>(out, release, user);
}
int MergeDiodeDataBaseFiles(const char* out, const char* release, const char* user) {
    return Merge<CDiodeRec>(out, release, user);
}
int MergeJEFTdataBaseFiles(const char* out, const char* release, const char* user) {
    return Merge<CJfetRec>(out, release, user);
}
int MergeMosfetDataBaseFiles(const char* out, const char* release, const char* user) {
    return Merge<CMosfetRec>(out, release, user);
}

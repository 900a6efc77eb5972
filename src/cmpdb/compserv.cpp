// Searches of the component databases and the merges of a released database.
#include "cmpdb/compserv.h"

#include "cmpdb/compsort.h"
#include "foundation/dstring.h"
#include "foundation/engineering.h"
#include "foundation/miscutil.h"
#include "foundation/missinglink.h"

#include <strings.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

// Loads the component databases, searches them for parts within given limits and merges released
// databases into the user's. UpdateDatabase fills a service; its Find method brings the limits to
// the units of the record texts, stores the desired value in a global and runs Search, which
// copies the accepted records and sorts them. The merges share one template that reaches each
// record kind through an adapter struct: back up, read both files, replace or append, sort, drop
// duplicates, write. Records own their texts, so results and merged records are deep copies.
CapacitorServ Cserver;
CInductorServ Lserver;
CInductorServ BeadServer;
ResistorServ Rserver;

// The search orders are plain function pointers without a context argument, so a Find method has
// to set its variable before it calls Search.
double Cdesired = 0.0, Ldesired = 0.0, Rdesired = 0.0;

namespace {

double Value(const char* text) { return text ? EngAtof(text) : 0.0; }

// -1, 0 or 1 for a below, equal to or above b.
int Order(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

// Smaller relative deviation from the desired value first; 0 when the values are equal or
// their deviations are.
int Closeness(double a, double b, double desired) {
    // With 10 desired, 9 deviates by about 0.1 and 12 by 0.2, so 9 sorts first; 5 and 15 both
    // deviate by 0.5 and leave the choice to the ties. Search takes this order only for a nonzero
    // desired value, which keeps the divisor from being 0.
    if (a == b) return 0;
    return Order(std::fabs(a / desired - 1.0), std::fabs(b / desired - 1.0));
}

// Swapped arguments turn an order round: with equal voltage and current, an Rser of 0.05 sorts
// before 0.01.
int CapTies(const sCap* a, const sCap* b) {
    if (int d = Order(Value(a->voltage), Value(b->voltage))) return d;
    if (int d = Order(Value(a->Irms), Value(b->Irms))) return d;
    if (int d = Order(Value(b->Rser), Value(a->Rser))) return d;
    return Order(Value(b->Lser), Value(a->Lser));
}

int IndTies(const sInd* a, const sInd* b) {
    if (int d = Order(Value(a->Ipk), Value(b->Ipk))) return d;
    if (int d = Order(Value(b->Rser), Value(a->Rser))) return d;
    if (int d = Order(Value(a->Rpar), Value(b->Rpar))) return d;
    return Order(Value(b->Cpar), Value(a->Cpar));
}

int ResTies(const sRes* a, const sRes* b) {
    if (int d = Order(Value(a->pwr), Value(b->pwr))) return d;
    return Order(Value(b->tol), Value(a->tol));
}

// Copies of every text of a record.
void CopyRecord(sCap* to, const sCap* from) {
    *to = sCap{copy(from->mfg),  copy(from->pn),   copy(from->type), copy(from->value),
               copy(from->voltage), copy(from->Irms), copy(from->Rser), copy(from->Lser)};
}
void CopyRecord(sInd* to, const sInd* from) {
    *to = sInd{copy(from->L),    copy(from->mfg),  copy(from->pn),  copy(from->Ipk),
               copy(from->Rser), copy(from->Rpar), copy(from->Cpar)};
}
void CopyRecord(sRes* to, const sRes* from) {
    *to = sRes{copy(from->mfg), copy(from->pn), copy(from->R), copy(from->tol), copy(from->pwr)};
}

// The accepted records in database order, copied; then sorted by the first order that has a
// value to go by.
template <class Rec, class Accept, class Copy>
Rec* Search(const Rec* records, uint32_t n, uint32_t& count, Accept accept, Copy copyOne,
            double desired, double minimum, double maximum, int (*closest)(const Rec*, const Rec*),
            int (*smallest)(const Rec*, const Rec*), int (*biggest)(const Rec*, const Rec*)) {
    count = 0;
    // One pass counts and a second copies, so accept must answer the same both times or the array
    // would have the wrong size.
    uint32_t found = 0;
    for (uint32_t i = 0; i < n; i++)
        if (accept(&records[i])) found++;
    if (found == 0) return nullptr;
    Rec* result = static_cast<Rec*>(tmalloc(sizeof(Rec) * found));
    for (uint32_t i = 0, k = 0; i < n; i++)
        if (accept(&records[i])) copyOne(&result[k++], &records[i]);
    // The limits only choose the order here; accept has already applied them.
    if (desired != 0)
        HeapSortRecords(result, found, closest);
    else if (minimum != 0)
        HeapSortRecords(result, found, smallest);
    else if (maximum != 0)
        HeapSortRecords(result, found, biggest);
    count = found;
    return result;
}

bool Trimmed(const char* text, const char** begin, size_t* length) {
    // A null text leaves begin and length untouched, so a caller that uses them regardless must
    // preset them, as AreSame does.
    if (!text) return false;
    while (*text && isspace(static_cast<unsigned char>(*text))) text++;
    size_t n = strlen(text);
    while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1]))) n--;
    *begin = text;
    *length = n;
    return n > 0;
}

// What a merge needs of one record kind.
struct CapKind {
    using Rec = sCap;
    static Rec* Read(const char* path, uint32_t& n) { return ReadCAPdataBaseFile(path, n); }
    static size_t Write(uint8_t* b, uint32_t n, const Rec* r) { return WriteCapsToFileData(b, n, r); }
    static void Release(Rec* r) { ReleaseCapStrings(r); }
    static void Free(Rec* r, uint32_t n) { FreeCaps(r, n); }
    // Merge both sorts by this comparison and recognises duplicates with it; it looks for them
    // only among neighbours, so the two uses must agree.
    static int Unique(const Rec* a, const Rec* b) { return compareUniqueCapacitors(a, b); }
};
struct IndKind {
    using Rec = sInd;
    static Rec* Read(const char* path, uint32_t& n) { return ReadINDdataBaseFile(path, n); }
    static size_t Write(uint8_t* b, uint32_t n, const Rec* r) { return WriteIndsToFileData(b, n, r); }
    static void Release(Rec* r) { ReleaseIndStrings(r); }
    static void Free(Rec* r, uint32_t n) { FreeInds(r, n); }
    static int Unique(const Rec* a, const Rec* b) { return compareUniqueInductors(a, b); }
};
struct ResKind {
    using Rec = sRes;
    static Rec* Read(const char* path, uint32_t& n) { return ReadRESdataBaseFile(path, n); }
    static size_t Write(uint8_t* b, uint32_t n, const Rec* r) { return WriteRessToFileData(b, n, r); }
    static void Release(Rec* r) { ReleaseResStrings(r); }
    static void Free(Rec* r, uint32_t n) { FreeRess(r, n); }
    static int Unique(const Rec* a, const Rec* b) { return compareUniqueResistors(a, b); }
};

bool CopyRelease(const char* out, const char* release) {
    return CopyCreatingDirectories(release, out) == 1;
}

// The records encoded and written to a new file at path; false when the file cannot be
// made, there is nothing to write or the write falls short.
template <class Kind>
bool WriteDatabase(const char* path, uint32_t n, const typename Kind::Rec* records) {
    if (n == 0) return false;  // "00 00" would be a database that no reader opens
    // The sizing pass fixes the buffer. The second pass must report the same size, or nothing is
    // written and an existing file at path stays.
    const size_t size = Kind::Write(nullptr, n, records);
    if (size == 0) return false;
    std::string data(size, '\0');
    const size_t made = Kind::Write(reinterpret_cast<uint8_t*>(data.data()), n, records);
    if (made != size) return false;
    if (FileExists(path)) ForceDeleteFile(path);
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    const bool written = fwrite(data.data(), 1, size, f) == size;
    // fclose stands left of && so that the file is closed even after a short write. Its result
    // counts too, because buffered bytes may fail to reach the disk only at that point.
    return (fclose(f) == 0) && written;
}

template <class Kind>
int Merge(const char* out, const char* release, const char* user) {
    using Rec = typename Kind::Rec;
    if (!out || !*out || !release || !*release) return 0;
    if (!user || !*user || !FileExists(user)) return CopyRelease(out, release) ? 1 : 0;
    // A backup that cannot be made refuses the merge; the user's database stays as it is.
    if (!BackupBeforeMerge(user)) return 0;
    uint32_t mine = 0;
    Rec* users = Kind::Read(user, mine);
    if (!users) return CopyRelease(out, release) ? 1 : 0;
    uint32_t theirs = 0;
    Rec* releases = Kind::Read(release, theirs);
    if (!releases) {
        Kind::Free(users, mine);
        return 0;
    }
    // Room for the case in which every release record is appended. Widening mine first makes the
    // sum in size_t instead of uint32_t.
    users = static_cast<Rec*>(trealloc(users, sizeof(Rec) * (size_t(mine) + theirs + 1)));
    for (uint32_t k = 0; k < theirs; k++) {
        const Rec* r = &releases[k];
        uint32_t i = 0;
        // mine grows with each appended record, so the scan also covers release records added
        // earlier: of two with the same mfg and pn the later one wins. A record lacking either
        // text never matches and is appended.
        while (i < mine && !(nonTrivialCompare(users[i].mfg, r->mfg) &&
                             nonTrivialCompare(users[i].pn, r->pn)))
            i++;
        // An appended slot is uninitialized, so nothing may be released there; a replaced record
        // must give up its texts first. With 3 user and 2 release records, one of them matching,
        // mine ends at 4.
        if (i == mine) mine++;
        else Kind::Release(&users[i]);
        CopyRecord(&users[i], r);
    }
    HeapSortRecords(users, mine, Kind::Unique);
    // Of equal neighbours the later one stays.
    for (uint32_t i = mine > 1 ? mine - 1 : 0; i-- > 0;) {
        // Walking down keeps the indexes valid: with 4 records i runs 2, 1, 0, and after a removal
        // the next step compares record i - 1 with the one just moved into place i.
        if (Kind::Unique(&users[i], &users[i + 1]) != 0) continue;
        Kind::Release(&users[i]);
        // Ownership of the texts moves with the bytes. With mine 5 and i 2, records 3 and 4 move
        // to 2 and 3; the stale copy in slot 4 lies beyond the reduced mine, so its texts are not
        // freed twice.
        memmove(&users[i], &users[i + 1], sizeof(Rec) * (mine - i - 1));
        mine--;
    }
    // Both databases are in memory by now, so out may name the same file as user.
    const bool ok = WriteDatabase<Kind>(out, mine, users);
    Kind::Free(users, mine);
    Kind::Free(releases, theirs);
    return ok ? 1 : 0;
}

}  // namespace

// ---- Acceptance -----------------------------------------------------------------------------

bool capacitorIsOk(const sCap* r, double minC, double maxC, double minV, double minIrms,
                   double maxRser, double maxLser) {
    // Each test asks whether a limit is broken: minimums go on the right of IsSetLessThan,
    // maximums on the left. With minV 25 a part rated 16 is refused, while one without a voltage
    // text reads as 0 and passes.
    const double value = Value(r->value);
    return !(IsSetLessThan(value, minC) || IsSetLessThan(maxC, value) ||
             IsSetLessThan(Value(r->voltage), minV) || IsSetLessThan(Value(r->Irms), minIrms) ||
             IsSetLessThan(maxRser, Value(r->Rser)) || IsSetLessThan(maxLser, Value(r->Lser)));
}

bool inductorIsOk(const sInd* r, double minL, double maxL, double minIpk, double maxRser,
                  double minRpar, double maxCpar) {
    const double L = Value(r->L);
    return !(IsSetLessThan(L, minL) || IsSetLessThan(maxL, L) ||
             IsSetLessThan(Value(r->Ipk), minIpk) || IsSetLessThan(maxRser, Value(r->Rser)) ||
             IsSetLessThan(Value(r->Rpar), minRpar) || IsSetLessThan(maxCpar, Value(r->Cpar)));
}

bool resistorIsOk(const sRes* r, double minR, double maxR, double minPwr, double maxTol) {
    const double R = Value(r->R);
    return !(IsSetLessThan(R, minR) || IsSetLessThan(maxR, R) ||
             IsSetLessThan(Value(r->pwr), minPwr) || IsSetLessThan(maxTol, Value(r->tol)));
}

// ---- Orders ---------------------------------------------------------------------------------

int ClosestCapacitor(const sCap* a, const sCap* b) {
    int d = Closeness(Value(a->value), Value(b->value), Cdesired);
    return d ? d : CapTies(a, b);
}
int SmallestCapacitor(const sCap* a, const sCap* b) {
    int d = Order(Value(a->value), Value(b->value));
    return d ? d : CapTies(a, b);
}
int BiggestCapacitor(const sCap* a, const sCap* b) {
    // Only the main value is reversed; ties run in the same direction as in the other two orders.
    int d = Order(Value(b->value), Value(a->value));
    return d ? d : CapTies(a, b);
}

int ClosestInductor(const sInd* a, const sInd* b) {
    int d = Closeness(Value(a->L), Value(b->L), Ldesired);
    return d ? d : IndTies(a, b);
}
int SmallestInductor(const sInd* a, const sInd* b) {
    int d = Order(Value(a->L), Value(b->L));
    return d ? d : IndTies(a, b);
}
int BiggestInductor(const sInd* a, const sInd* b) {
    int d = Order(Value(b->L), Value(a->L));
    return d ? d : IndTies(a, b);
}

int ClosestResistor(const sRes* a, const sRes* b) {
    int d = Closeness(Value(a->R), Value(b->R), Rdesired);
    return d ? d : ResTies(a, b);
}
int SmallestResistor(const sRes* a, const sRes* b) {
    int d = Order(Value(a->R), Value(b->R));
    return d ? d : ResTies(a, b);
}
int BiggestResistor(const sRes* a, const sRes* b) {
    int d = Order(Value(b->R), Value(a->R));
    return d ? d : ResTies(a, b);
}

// ---- Services -------------------------------------------------------------------------------

void CapacitorServ::DestroyData() {
    // This also runs on an empty service, from UpdateDatabase and the destructor. Resetting both
    // fields keeps a second call from freeing the same array again.
    FreeCaps(records, count);
    records = nullptr;
    count = 0;
}

void CapacitorServ::UpdateDatabase(const char* path) {
    // The old records go before the path is looked at, so a failed read leaves no stale parts to
    // be found.
    DestroyData();
    if (!path) return;
    uint32_t n = 0;
    records = ReadCAPdataBaseFile(path, n);
    count = records ? n : 0;
}

sCap* CapacitorServ::FindCapacitors(uint32_t& n, double minC, double desiredC, double maxC,
                                    double minV, double minIrms, double maxRser, double maxLser) {
    // Farads become uF and henries nH to match the texts: 4.7e-6 F turns into 4.7. A limit of 0
    // stays 0 and so remains not set; volts, amperes and ohms need no scaling.
    minC *= 1e6, desiredC *= 1e6, maxC *= 1e6, maxLser *= 1e9;
    Cdesired = desiredC;
    return Search(
        records, count, n,
        [&](const sCap* r) { return capacitorIsOk(r, minC, maxC, minV, minIrms, maxRser, maxLser); },
        [](sCap* to, const sCap* from) { CopyRecord(to, from); }, desiredC, minC,
        maxC, ClosestCapacitor, SmallestCapacitor, BiggestCapacitor);
}

void CInductorServ::DestroyData() {
    FreeInds(records, count);
    records = nullptr;
    count = 0;
}

void CInductorServ::UpdateDatabase(const char* path) {
    DestroyData();
    if (!path) return;
    uint32_t n = 0;
    records = ReadINDdataBaseFile(path, n);
    count = records ? n : 0;
}

sInd* CInductorServ::FindInductors(uint32_t& n, double minL, double desiredL, double maxL,
                                   double minIpk, double maxRser, double minRpar, double maxCpar) {
    // Inductances go to uH and the capacitance to pF: 1e-5 H becomes 10 and 2e-12 F becomes 2.
    minL *= 1e6, desiredL *= 1e6, maxL *= 1e6, maxCpar *= 1e12;
    Ldesired = desiredL;
    return Search(
        records, count, n,
        [&](const sInd* r) { return inductorIsOk(r, minL, maxL, minIpk, maxRser, minRpar, maxCpar); },
        [](sInd* to, const sInd* from) { CopyRecord(to, from); }, desiredL, minL,
        maxL, ClosestInductor, SmallestInductor, BiggestInductor);
}

void ResistorServ::DestroyData() {
    FreeRess(records, count);
    records = nullptr;
    count = 0;
}

void ResistorServ::UpdateDatabase(const char* path) {
    DestroyData();
    if (!path) return;
    uint32_t n = 0;
    records = ReadRESdataBaseFile(path, n);
    count = records ? n : 0;
}

sRes* ResistorServ::FindResistors(uint32_t& n, double minR, double desiredR, double maxR,
                                  double minPwr, double maxTol) {
    Rdesired = desiredR;
    // Sorted on the full records (the ties need pwr and tol), then cut to the value text.
    sRes* found = Search(
        records, count, n,
        [&](const sRes* r) { return resistorIsOk(r, minR, maxR, minPwr, maxTol); },
        [](sRes* to, const sRes* from) { CopyRecord(to, from); }, desiredR, minR,
        maxR, ClosestResistor, SmallestResistor, BiggestResistor);
    for (uint32_t i = 0; i < n; i++) {
        DString text;
        // The number has to be read before the release, which frees R along with the other texts.
        // R then gets its own copy, because text goes out of scope at the end of each pass.
        EngineeringFormat(&text, Value(found[i].R));
        ReleaseResStrings(&found[i]);
        found[i].R = copy(text.str());
    }
    return found;
}

// ---- Texts ----------------------------------------------------------------------------------

void EngineeringFormat(DString* out, double v) {
    // The magnitude picks the suffix while v keeps the sign, so -4700 gives -4.7K. A bound belongs
    // to the larger unit: 1e6 is not below 1e6 and gives 1Meg. The micro sign is the single byte
    // 0xB5, its Latin-1 code.
    const double m = std::fabs(v);
    if (v == 0) out->Set("0");
    else if (m < 1e-12) out->Format("%gf", v * 1e15);
    else if (m < 1e-9) out->Format("%gp", v * 1e12);
    else if (m < 1e-6) out->Format("%gn", v * 1e9);
    else if (m < 1e-3) out->Format(NoGreekMus ? "%gu" : "%g\xB5", v * 1e6);
    else if (m < 1) out->Format("%gm", v * 1e3);
    else if (m < 1000) out->Format("%g", v);
    else if (m < 1e6) out->Format("%gK", v * 1e-3);
    else if (m < 1e9) out->Format("%gMeg", v * 1e-6);
    else if (m < 1e12) out->Format("%gG", v * 1e-9);
    else out->Format("%gT", v * 1e-12);
}

bool AreSame(const char* a, const char* b) {
    // The empty presets stand in for a null text, so two absent texts count as the same here;
    // nonTrivialCompare rules that case out.
    const char *pa = "", *pb = "";
    size_t na = 0, nb = 0;
    Trimmed(a, &pa, &na);
    Trimmed(b, &pb, &nb);
    // strncasecmp looks at na characters only, so without the length test "LM" would equal "LMK".
    // The length also keeps trailing white space out, since Trimmed does not cut the text itself.
    return na == nb && strncasecmp(pa, pb, na) == 0;
}

bool nonTrivialCompare(const char* a, const char* b) {
    const char* p;
    size_t n;
    // An empty part number or maker is no identity: two parts without one are not the same.
    if (!Trimmed(a, &p, &n) || !Trimmed(b, &p, &n)) return false;
    return AreSame(a, b);
}

// ---- Merges ---------------------------------------------------------------------------------

bool BackupBeforeMerge(const char* path) {
    if (!path || !*path || !FileExists(path)) return true;
    const std::string backup = std::string(path) + ".bak";
    if (CopyFileUtility(path, backup.c_str()) == 1) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return CopyFileUtility(path, backup.c_str()) == 1;
}

// The template argument settles which decoder reads both files, so user and release must hold the
// same record kind.
int MergeCAPdataBaseFiles(const char* out, const char* release, const char* user) {
    return Merge<CapKind>(out, release, user);
}
int MergeINDdataBaseFiles(const char* out, const char* release, const char* user) {
    return Merge<IndKind>(out, release, user);
}
int MergeRESdataBaseFiles(const char* out, const char* release, const char* user) {
    return Merge<ResKind>(out, release, user);
}

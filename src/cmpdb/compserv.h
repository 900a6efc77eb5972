// The component database services: the records of one binary database, searched by the
// pickers for parts that meet the values of the component being edited, and the merges of a
// released database into the user's own.
//
// Limits are inclusive and 0 means "not set" on either side (IsSetLessThan): a record is
// accepted unless one of its values lies beyond a set limit, and a record value of 0 (absent)
// passes every limit on it. Results come closest to the desired value first (smaller relative
// deviation), else smallest first when a minimum is given, else biggest first when a maximum
// is given, else in database order; ties are broken as each kind's comparisons say.
//
// Main thread only: a closest-value sort reads the desired value from a file-level global
// (Cdesired, Ldesired, Rdesired), so two searches must not interleave.
#pragma once

#include "cmpdb/compdb.h"

#include <cstdint>

struct DString;

class CapacitorServ {
public:
    CapacitorServ() = default;
    ~CapacitorServ() { DestroyData(); }
    CapacitorServ(const CapacitorServ&) = delete;
    CapacitorServ& operator=(const CapacitorServ&) = delete;
    // The file read again (a null path or a file that cannot be read leaves the service empty).
    void UpdateDatabase(const char* path);
    void DestroyData();
    // Farads, volts, amperes, ohms, henries. A new array of new records (free with FreeCaps),
    // or null with count 0 when nothing matches.
    sCap* FindCapacitors(uint32_t& count, double minC, double desiredC, double maxC, double minV,
                         double minIrms, double maxRser, double maxLser);

    sCap* records = nullptr;
    uint32_t count = 0;
};

class CInductorServ {
public:
    CInductorServ() = default;
    ~CInductorServ() { DestroyData(); }
    CInductorServ(const CInductorServ&) = delete;
    CInductorServ& operator=(const CInductorServ&) = delete;
    void UpdateDatabase(const char* path);
    void DestroyData();
    // Henries, amperes, ohms, ohms, farads; free the result with FreeInds.
    sInd* FindInductors(uint32_t& count, double minL, double desiredL, double maxL, double minIpk,
                        double maxRser, double minRpar, double maxCpar);

    sInd* records = nullptr;
    uint32_t count = 0;
};

class ResistorServ {
public:
    ResistorServ() = default;
    ~ResistorServ() { DestroyData(); }
    ResistorServ(const ResistorServ&) = delete;
    ResistorServ& operator=(const ResistorServ&) = delete;
    void UpdateDatabase(const char* path);
    void DestroyData();
    // Ohms, watts, percent. The results hold only their R text, in engineering notation
    // ("4.7K"); free them with FreeRess.
    sRes* FindResistors(uint32_t& count, double minR, double desiredR, double maxR, double minPwr,
                        double maxTol);

    sRes* records = nullptr;
    uint32_t count = 0;
};

// The services of the pickers: capacitors (m_CapLib), inductors (m_IndLib), ferrite beads
// (m_BeadLib) and resistors (m_ResLib).
extern CapacitorServ Cserver;
extern CInductorServ Lserver;
extern CInductorServ BeadServer;
extern ResistorServ Rserver;

// The acceptance test of one record, with the limits in the record's own units (uF and nH;
// uH and pF; ohms, watts and percent).
bool capacitorIsOk(const sCap* r, double minC, double maxC, double minV, double minIrms,
                   double maxRser, double maxLser);
bool inductorIsOk(const sInd* r, double minL, double maxL, double minIpk, double maxRser,
                  double minRpar, double maxCpar);
bool resistorIsOk(const sRes* r, double minR, double maxR, double minPwr, double maxTol);

// The desired values of a closest-value sort, in record units.
extern double Cdesired, Ldesired, Rdesired;
// The search orders. Ties: capacitor voltage ascending, Irms ascending, Rser descending, Lser
// descending; inductor Ipk ascending, Rser descending, Rpar ascending, Cpar descending;
// resistor pwr ascending, tol descending.
int ClosestCapacitor(const sCap* a, const sCap* b);
int SmallestCapacitor(const sCap* a, const sCap* b);
int BiggestCapacitor(const sCap* a, const sCap* b);
int ClosestInductor(const sInd* a, const sInd* b);
int SmallestInductor(const sInd* a, const sInd* b);
int BiggestInductor(const sInd* a, const sInd* b);
int ClosestResistor(const sRes* a, const sRes* b);
int SmallestResistor(const sRes* a, const sRes* b);
int BiggestResistor(const sRes* a, const sRes* b);

// A resistance in engineering notation: "0", "4.7K", "1Meg", "100m", "2.2" followed by the
// micro sign (or "2.2u" with NoGreekMus) ...
void EngineeringFormat(DString* out, double value);

// Both texts trimmed of white space at either end, then compared ignoring case.
bool AreSame(const char* a, const char* b);
// False when either text is absent (null or only white space); else AreSame.
bool nonTrivialCompare(const char* a, const char* b);

// Copies the file to its path with ".bak" appended before a merge changes it, trying once
// more after 5 ms. True when there is nothing to back up (no path, no file) or the copy was
// made.
bool BackupBeforeMerge(const char* path);

// The release database merged into the user's, written to out (1 on success, 0 on failure).
// Every release record replaces the user's record of the same mfg and pn (trimmed, case
// ignored) or is appended; the result is sorted by the unique comparison and its duplicates
// removed. A user database that is missing or cannot be read: the release is copied to out.
// The user's file is backed up first (a failed backup refuses the merge).
// MergeINDdataBaseFiles serves standard.ind and standard.bead.
int MergeCAPdataBaseFiles(const char* out, const char* release, const char* user);
int MergeINDdataBaseFiles(const char* out, const char* release, const char* user);
int MergeRESdataBaseFiles(const char* out, const char* release, const char* user);

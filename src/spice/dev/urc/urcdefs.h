// The uniform distributed RC line (U cards).
//
// The family has no load of its own: its setup, which runs before those of the resistor,
// capacitor and diode families, expands every line into a ladder of resistors and of
// capacitors (or diodes) under generated names ("<line>#hi2", "<line>#rlo2", ...), which
// their own families then set up and simulate. Sections grow geometrically by k from both
// ends toward the middle, where the two resistor chains meet.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>

namespace SPICE_NS {

// URCmodel's given word.
enum : uint8_t {
    URC_K_GIVEN = 0x1,
    URC_FMAX_GIVEN = 0x2,
    URC_RPERL_GIVEN = 0x4,
    URC_CPERL_GIVEN = 0x8,
    URC_ISPERL_GIVEN = 0x10,
    URC_RSPERL_GIVEN = 0x20,
};

// URCinstance's given word.
enum : uint8_t { URC_LEN_GIVEN = 0x1, URC_N_GIVEN = 0x2 };

struct sURCmodel : sGENmodel {
    Real URCk;       // ratio of neighbouring sections, above 1
    Real URCfmax;    // Hz, for the automatic section count
    Real URCrperl;   // ohm per unit length, positive
    Real URCcperl;   // F per unit length
    Real URCisperl;  // A per unit length; given: diodes instead of capacitors
    Real URCrsperl;  // diode series ohm per unit length
    uint8_t URCgivenFlags;
};

struct sURCinstance : sGENinstance {
    Real URClength;
    int URClumps;    // sections; computed by setup when not given
    Real URCsections;  // the count as given or computed, before truncation to an int
    uint8_t URCgivenFlags;
};

constexpr int kURCnumParms = 2;
constexpr int kURCnumModelParms = 7;
extern const std::array<sIFparm, kURCnumParms> URCpTable;
extern const std::array<sIFparm, kURCnumModelParms> URCmPTable;
extern sDeviceInfo URCinfo;

int URCparam(int id, uIFvalue* value, sGENinstance* inst);
int URCmParam(int id, uIFvalue* value, sGENmodel* model);
void URCsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void URCdestroy(sGENmodel** models);

// Sets an instance parameter by keyword (exact comparison) through the family's table: 0,
// the setter's code, or E_BADPARM for an unknown keyword.
int CKTpName(const char* keyword, uIFvalue* value, sCKTcircuit* ckt, int type,
             sGENinstance** inst);
// Stops the run with "Trouble generating uniform RC line.  Error code: %d" (returns only
// when no run is armed).
void QuitUrc(int code);

}  // namespace SPICE_NS

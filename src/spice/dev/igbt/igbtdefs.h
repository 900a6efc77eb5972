// The IGBT: an insulated-gate bipolar transistor after the physical model of a vertical
// MOSFET driving a wide-base bipolar transistor. It has no load of its own: its setup expands
// every instance into generated element cards (behavioural current sources carrying the
// model's equations, resistors, capacitors, a charge-defined capacitor, an inductor, a current
// source, a controlled source) and one generated vertical-MOSFET model card with its
// transistor, which the card parsers turn into ordinary instances. The terminal currents are
// read back from five of them.
//
// Files: igbtparm.cpp (tables, setters), igbtsetup.cpp (defaults, the generated cards and
// their parsing), igbtquery.cpp (terminal currents and voltages, destroy), igbtinfo.cpp (the
// descriptor and the registration).
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devparm.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace SPICE_NS {

// Instance given word: bit 0 off, then the given bits.
enum : uint16_t {
    IGBT_OFF = 1u << 0,
    IGBT_ICVCE_GIVEN = 1u << 1,
    IGBT_ICVGE_GIVEN = 1u << 2,
    IGBT_TEMP_GIVEN = 1u << 3,
    IGBT_AGD_GIVEN = 1u << 4,
    IGBT_AREA_GIVEN = 1u << 5,
    IGBT_KP_GIVEN = 1u << 6,
    IGBT_TAU_GIVEN = 1u << 7,
    IGBT_WB_GIVEN = 1u << 8,
    IGBT_MFACTOR_GIVEN = 1u << 9,
};

// Model given bits, in table order from agd.
enum : uint32_t {
    IGBTM_AGD = 1u << 0, IGBTM_AREA = 1u << 1, IGBTM_BVF = 1u << 2, IGBTM_BVN = 1u << 3,
    IGBTM_CGS = 1u << 4, IGBTM_COXD = 1u << 5, IGBTM_JSNE = 1u << 6, IGBTM_KF = 1u << 7,
    IGBTM_KP = 1u << 8, IGBTM_MUN = 1u << 9, IGBTM_MUP = 1u << 10, IGBTM_NB = 1u << 11,
    IGBTM_TAU = 1u << 12, IGBTM_THETA = 1u << 13, IGBTM_VT = 1u << 14, IGBTM_VTD = 1u << 15,
    IGBTM_WB = 1u << 16, IGBTM_TNOM = 1u << 17,
};

struct sIGBTmodel : sGENmodel {
    int polarity;  // +1 nigbt, -1 pigbt (stored; the expansion does not depend on it)
    Real agd, area, bvf, bvn, cgs, coxd, jsne, kf, kp, mun, mup, nb, tau, theta, vt, vtd, wb;
    Real tnom;  // kelvin
    uint32_t given;

    bool has(uint32_t bits) const { return (given & bits) != 0; }
};

struct sIGBTinstance : sGENinstance {
    // The generated instances the terminal currents are read from: the collector's
    // behavioural source "rit", the capacitor "cjbe2", the vertical MOSFET "m1", the
    // charge-defined capacitor "cdg" and the capacitor "cdgmin". Null for an instance the
    // expansion skipped.
    sGENinstance* rit;
    sGENinstance* cjbe2;
    sGENinstance* m1;
    sGENinstance* cdg;
    sGENinstance* cdgmin;
    Real icvce, icvge, temp, agd, area, kp, tau, wb, mfactor;
    uint16_t flags;

    int collector() const { return GENnode[0]; }
    int gate() const { return GENnode[1]; }
    int emitter() const { return GENnode[2]; }
};

constexpr int kIGBTnumParms = 10;
constexpr int kIGBTnumModParms = 20;
extern const std::array<sIFparm, kIGBTnumParms> IGBTpTable;
extern const std::array<sIFparm, kIGBTnumModParms> IGBTmPTable;

extern sDeviceInfo IGBTinfo;

int IGBTparam(int id, uIFvalue* value, sGENinstance* inst);
int IGBTmParam(int id, uIFvalue* value, sGENmodel* model);
bool IGBTnonlinear(sGENmodel* models);
void IGBTsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates);
void IGBTdestroy(sGENmodel** models);

// The parser a generated card goes to.
enum class eIGBTparser : uint8_t { C, R, L, G, I, M, B, Model };

struct sIGBTcard {
    eIGBTparser parser;
    std::string text;
    bool finite;  // every number in it is finite
};

// Model defaults (tnom the circuit's nominal temperature, kelvin).
void IGBTmodelDefaults(sIGBTmodel* model, Real tnom);
// Instance defaults from the model and the circuit temperature (kelvin), area, agd and kp
// times mfactor; false when the resulting area is not positive (nothing is generated then).
bool IGBTinstanceDefaults(const sIGBTmodel* model, sIGBTinstance* inst, Real temp);
// The 25 element cards and the model card of one instance, in parsing order, for the
// collector, gate and emitter node names.
std::vector<sIGBTcard> IGBTexpand(const sIGBTmodel* model, const sIGBTinstance* inst,
                                  const char* collector, const char* gate, const char* emitter);

// The name of the circuit node of that number, or null.
const char* FindNodeName(sCKTcircuit* ckt, int nodeNumber);

Real IGBT_ic(sCKTcircuit* ckt, sGENinstance* inst);
Real IGBT_ig(sCKTcircuit* ckt, sGENinstance* inst);
Real IGBT_ie(sCKTcircuit* ckt, sGENinstance* inst);
Real IGBT_vce(sCKTcircuit* ckt, sGENinstance* inst);
Real IGBT_vge(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex IGBT_cplxIc(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex IGBT_cplxIg(sCKTcircuit* ckt, sGENinstance* inst);
sIFcomplex IGBT_cplxIe(sCKTcircuit* ckt, sGENinstance* inst);

}  // namespace SPICE_NS

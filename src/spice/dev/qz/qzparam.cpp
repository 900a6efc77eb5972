// Special-function blocks: the function table, the parameter table and its setter.
#include "spice/precision.h"

#include "spice/dev/qz/qzdefs.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devparm.h"
#include "spice/shared/log/spiceerror.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace SPICE_NS {

// These three names are held as constants and reused in the rows below, so the spelling the lookup
// matches changes in one place.
const char* const QZserflopStr = "serflop";
const char* const QZtimerStr = "timer";
const char* const QZextoscStr = "extosc";

// Maps a block's netlist name to its function code. The mapping is not one to one: "or" and "buf"
// both give QZ_OR, so a code cannot be turned back into the name the user typed. kQZnumFunctions
// must equal the number of rows, because a larger value would leave trailing rows with a null name
// that the lookup hands to strcmp.
const sQZfunctionRow QZfunction[kQZnumFunctions] = {
    {QZserflopStr, QZ_SERFLOP}, {"and", QZ_AND},          {"or", QZ_OR},
    {"buf", QZ_OR},             {"schmitt", QZ_SCHMITT},  {"xor", QZ_XOR},
    {"srflop", QZ_SRFLOP},      {"dflop", QZ_DFLOP},      {"amp", QZ_AMP},
    {"ota", QZ_OTA},            {"varistor", QZ_VARISTOR}, {"switchyard", QZ_SWITCHYARD},
    {"modulator", QZ_MODULATOR}, {"dac5", QZ_DAC5},       {"counter", QZ_COUNTER},
    {"samplehold", QZ_SAMPLEHOLD}, {"phasedet", QZ_PHASEDET}, {"spidac", QZ_SPIDAC},
    {"smbusdac", QZ_SMBUSDAC},  {QZtimerStr, QZ_TIMER},   {QZextoscStr, QZ_EXTOSC},
};

// Linear search with an exact, case-sensitive match, so "DAC5" does not find "dac5". A null name
// and an unknown name both return 0, and the caller cannot tell them apart.
int LookUpFcode(const char* name) {
    if (!name) return 0;
    for (const sQZfunctionRow& row : QZfunction)
        if (std::strcmp(row.name, name) == 0) return row.code;
    return 0;
}

// Order matters, as the values do not rise throughout: they climb to 17777.78 at index 15, drop to
// 16842.11 at index 16, then climb to 80000. Since 17777.78 sits at both 15 and 17, a value does
// not identify a single index. Entries 0 to 15 equal 80000 / (12 - i/2), so i = 8 gives 10000;
// from 16 on the divisor falls by 0.25 per step, from 4.75 to 1.
const Real Rbottom[N_RBOTTOM] = {
    6666.67,  6956.52,  7272.73,  7619.05,  8000.0,   8421.05,  8888.89,  9411.76,
    10000.0,  10666.67, 11428.57, 12307.69, 13333.33, 14545.45, 16000.0,  17777.78,
    16842.11, 17777.78, 18823.53, 20000.0,  21333.33, 22857.14, 24615.38, 26666.67,
    29090.91, 32000.0,  35555.56, 40000.0,  45714.29, 53333.33, 64000.0,  80000.0,
};

namespace {

using D = sDEVparmDef<sQZinstance>;

// The field holds the input already multiplied by kQZtwoPi, so code that reads it must not scale
// it again.
int SetMark(sQZinstance* q, uIFvalue* v) {
    q->mark = v->rValue * kQZtwoPi;
    return OK;
}
int SetSpace(sQZinstance* q, uIFvalue* v) {
    q->space = v->rValue * kQZtwoPi;
    return OK;
}
// The sign the user writes is dropped: 1m and -1m both store -1m. Together with SetCharge this
// fixes the polarity of the two currents, negative here and positive there.
int SetDischarge(sQZinstance* q, uIFvalue* v) {
    q->idischarge = -std::fabs(v->rValue);
    return OK;
}
int SetCharge(sQZinstance* q, uIFvalue* v) {
    q->icharge = std::fabs(v->rValue);
    return OK;
}
// Takes ownership of the caller's vector, which must come from malloc because it is released with
// free. An empty vector is freed and rejected, and any table set earlier stays in place with its
// count.
int SetTable(sQZinstance* q, uIFvalue* v) {
    if (v->v.numValue <= 0) {
        std::free(v->v.vec.rVec);
        v->v.vec.rVec = nullptr;
        SpiceError("%s: Missing look-up table data.", Cap(q->GENname));
        return E_BADPARM;
    }
    // The comparison covers the same vector being supplied twice; freeing it first would leave the
    // instance holding a dangling pointer.
    if (q->table != v->v.vec.rVec) std::free(q->table);
    q->table = v->v.vec.rVec;
    q->tableCount = v->v.numValue;
    // Clearing the caller's pointer completes the transfer, so the buffer has one owner and is not
    // freed twice.
    v->v.vec.rVec = nullptr;
    return OK;
}
int SetPseudo(sQZinstance* q, uIFvalue* v) {
    q->pseudo = v->iValue;
    return OK;
}
// Shared by vtcrow (bit 1) and vhcrow (bit 2). Their table rows carry a zero flag, so crowGiven
// records which were set. The bits are ORed, so order and repeats do not matter, and both together
// give 3.
int SetCrow(sQZinstance* q, uIFvalue* v, Real sQZinstance::*field, int bit) {
    q->*field = v->rValue;
    q->crowGiven |= bit;
    return OK;
}

// Builds a row for a parse tree parameter by position, so the initializers must follow the member
// order of sDEVparmDef. The flag is 0 and the unused slots are null.
constexpr D Noise(const char* k, int id, sINPparseTree* sQZinstance::*f) {
    return {k, id, IF_PARSETREE2, eParmStore::Tree, 0, nullptr, nullptr, nullptr, f};
}

// One row per keyword. Aliases share an id and must name the same target, as rout and roff do with
// 2, or clkoffset and slope with 45. Ids are not in row order but cover 1 to 70 without gaps, so a
// new id also means raising the limit in QZparam, and any new row means raising kQZnumParms.
constexpr D kDefs[kQZnumParms] = {
    D::R("ref", 1, &sQZinstance::ref, QZG_REF),
    D::R("rout", 2, &sQZinstance::rout, QZG_ROUT),
    D::R("roff", 2, &sQZinstance::rout, QZG_ROUT),
    D::R("cout", 3, &sQZinstance::cout, QZG_COUT),
    D::R("rlow", 4, &sQZinstance::rlow, QZG_RLOW),
    D::R("rhigh", 5, &sQZinstance::rhigh, QZG_RHIGH),
    D::R("iout", 6, &sQZinstance::iout, QZG_IOUT),
    D::R("isink", 7, &sQZinstance::isink, QZG_ISINK),
    D::Sp("idischarge", 39, IF_REAL, QZG_IDISCHARGE, SetDischarge),
    D::Sp("icharge", 40, IF_REAL, QZG_ICHARGE, SetCharge),
    D::R("isource", 8, &sQZinstance::isource, QZG_ISOURCE),
    D::R("isrc", 8, &sQZinstance::isource, QZG_ISOURCE),
    D::R("g", 9, &sQZinstance::g, QZG_G),
    D::R("vlow", 10, &sQZinstance::vlow, QZG_VLOW),
    D::R("vhigh", 11, &sQZinstance::vhigh, QZG_VHIGH),
    D::R("tau", 12, &sQZinstance::tau, QZG_TAU),
    D::R("trise", 13, &sQZinstance::trise, QZG_TRISE),
    D::R("tfall", 14, &sQZinstance::tfall, QZG_TFALL),
    D::R("gbw", 15, &sQZinstance::gbw, QZG_GBW),
    D::R("avol", 16, &sQZinstance::avol, QZG_AVOL),
    D::R("ic", 17, &sQZinstance::icState, QZG_IC),
    D::R("minon", 18, &sQZinstance::minon, QZG_MINON),
    D::R("minoff", 19, &sQZinstance::minoff, QZG_MINOFF),
    D::R("maxon", 20, &sQZinstance::maxon, QZG_MAXON),
    D::R("td", 21, &sQZinstance::td, QZG_TD),
    D::R("vt", 22, &sQZinstance::vt, QZG_VT),
    D::R("vh", 23, &sQZinstance::vh, QZG_VH),
    D::R("vtcap", 41, &sQZinstance::vtcap, QZG_VTCAP),
    D::R("vhcap", 42, &sQZinstance::vhcap, QZG_VHCAP),
    D::R("rclamp", 24, &sQZinstance::rclamp, QZG_RCLAMP),
    D::R("reciprocal", 30, &sQZinstance::reciprocal, QZG_RECIPROCAL),
    D::B("invburst", 25, QZF_INVBURST),
    D::B("nobreak", 34, QZF_NOBREAK),
    D::B("areset", 35, QZF_ARESET),
    D::B("invgo", 26, QZF_INVGO),
    D::B("linear", 31, QZF_LINEAR),
    D::B("asym", 69, QZF_ASYM),
    D::R("vtgo", 27, &sQZinstance::vtgo, QZG_VTGO),
    D::R("vhgo", 28, &sQZinstance::vhgo, QZG_VHGO),
    D::R("vextres", 38, &sQZinstance::vextres, QZG_VEXTRES),
    D::R("ttol", 29, &sQZinstance::ttol, QZG_TTOL),
    D::R("duty", 32, &sQZinstance::duty, QZG_DUTY),
    D::Sp("table", 33, IF_REALVEC, QZF_TABLE, SetTable),
    D::Sp("tbl", 33, IF_REALVEC, QZF_TABLE, SetTable),
    D::Sp("mark", 36, IF_REAL, QZG_MARK, SetMark),
    D::Sp("space", 37, IF_REAL, QZG_SPACE, SetSpace),
    D::R("tripdt", 43, &sQZinstance::tripdt, QZG_TRIPDT),
    D::T("cycles", 44, &sQZinstance::cyclesExpr, 0),
    D::T("offset", 51, &sQZinstance::offset, 0),
    D::T("clkoffset", 45, &sQZinstance::clkoffset, 0),
    D::Sp("pseudo", 61, IF_INTEGER, QZG_PSEUDO, SetPseudo),
    D::T("slope", 45, &sQZinstance::clkoffset, 0),
    D::T("verr", 46, &sQZinstance::verr, 0),
    D::T("freqmult", 47, &sQZinstance::freqmult, 0),
    D::T("crowbar", 48, &sQZinstance::crowbar, 0),
    D::T("foldback", 56, &sQZinstance::foldback, 0),
    D::Sp("vtcrow", 49, IF_REAL, 0,
          [](sQZinstance* q, uIFvalue* v) { return SetCrow(q, v, &sQZinstance::vtcrow, 1); }),
    D::Sp("vhcrow", 50, IF_REAL, 0,
          [](sQZinstance* q, uIFvalue* v) { return SetCrow(q, v, &sQZinstance::vhcrow, 2); }),
    D::R("ioffset", 52, &sQZinstance::ioffset, QZG_IOFFSET),
    D::R("rmux", 53, &sQZinstance::rmux, QZG_RMUX),
    D::T("powerup", 54, &sQZinstance::powerup, 0),
    D::T("ibuck", 59, &sQZinstance::ibuck, 0),
    D::B("fullduty", 55, QZF_FULLDUTY),
    D::S("eaclk", 57, &sQZinstance::eaclk, 0),
    D::S("burst", 58, &sQZinstance::burst, 0),
    D::R("ierr", 60, &sQZinstance::ierr, QZG_IERR),
    Noise("en", 62, &sQZinstance::en),
    Noise("in", 63, &sQZinstance::in),
    D::R("enk", 64, &sQZinstance::enk, 0),
    D::R("ink", 65, &sQZinstance::ink, 0),
    Noise("incm", 66, &sQZinstance::incm),
    D::R("incmk", 67, &sQZinstance::incmk, 0),
    D::B("forceon", 68, QZF_FORCEON),
    D::B("div1clk", 70, QZF_DIV1CLK),
};

// Ties the rows to one 64-bit flag word, qzFlags. The D::B rows name no field, only a flag, so
// flags of unrelated parameters must not share a bit.
constexpr sDEVparmTable<sQZinstance, uint64_t> kTable{kDefs, kQZnumParms,
                                                      &sQZinstance::qzFlags};

}  // namespace

// Derived from kDefs, so the keywords offered to the parser and the rows used by the setter cannot
// drift apart.
const std::array<sIFparm, kQZnumParms> QZpTable = DEVparserTable(kDefs);

// Ids outside 1 to 70, such as 0 or 71, are refused before the table is consulted. The cast is
// unchecked, so inst must really be a sQZinstance.
int QZparam(int id, uIFvalue* value, sGENinstance* inst) {
    if (id < 1 || id > 70) return E_BADPARM;
    return kTable.Set(static_cast<sQZinstance*>(inst), id, value);
}

// Answers true for every model without looking at it, so setting "linear" on an instance does not
// change the result.
bool QZnonlinear(sGENmodel*) { return true; }

}  // namespace SPICE_NS

// Parameter tables of the device families.
//
// A family declares each parameter once, as a row of a sDEVparmDef table: the keyword, the
// id, the data type the parser reads, where the value is stored, which "given" bits it sets
// and how it is converted. The parser's table (sIFparm rows) is made from it at compile time,
// the param/mParam setters and the ask queries run off it, so a parameter cannot be listed
// in one place and forgotten in another. Aliases are further rows with the same id and
// storage; the first row of an id answers the setter and the query.
//
// Kinds of storage:
//   Real      value.rValue into a Real field
//   Celsius   value.rValue + 273.15 into a Real field (kelvin); the query gives Celsius back
//   Int       value.iValue into an int field
//   Bit       the lowest bit of value.iValue sets or clears the row's bits in the given word
//   SetBit    sets the row's bits whatever the value
//   String    takes over value.sValue (the previous one is freed)
//   Tree      takes over value.tValue
//   Ignore    accepted, nothing kept
//   Discard   a string accepted and freed (ratings such as "mfg", "pn")
//   Special   the row's function stores the value (vectors and the like) and answers 0 or 5
// Every kind except Bit and SetBit also sets the row's given bits.
#pragma once

#include "spice/precision.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/ifsim.h"
#include "spice/dev/devsup/devext.h"
#include "spice/shared/log/spiceerror.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace SPICE_NS {

enum class eParmStore : uint8_t { Real, Celsius, Int, Bit, SetBit, String, Tree, Ignore,
                                  Discard, Special };

template <class Rec>
struct sDEVparmDef {
    const char* keyword;
    int32_t id;
    int32_t type;  // IF_ data type
    eParmStore store;
    uint64_t given;  // bits of the record's given word
    Real Rec::*real = nullptr;
    int Rec::*integer = nullptr;
    char* Rec::*string = nullptr;
    sINPparseTree* Rec::*tree = nullptr;
    int (*special)(Rec*, uIFvalue*) = nullptr;         // Special: stores, answers 0 or 5
    int (*askSpecial)(const Rec*, uIFvalue*) = nullptr;  // Special: the query, or null

    static constexpr sDEVparmDef R(const char* k, int32_t id, Real Rec::*f, uint64_t g) {
        return {k, id, IF_REAL, eParmStore::Real, g, f};
    }
    static constexpr sDEVparmDef C(const char* k, int32_t id, Real Rec::*f, uint64_t g) {
        return {k, id, IF_REAL, eParmStore::Celsius, g, f};
    }
    static constexpr sDEVparmDef I(const char* k, int32_t id, int Rec::*f, uint64_t g) {
        return {k, id, IF_INTEGER, eParmStore::Int, g, nullptr, f};
    }
    static constexpr sDEVparmDef B(const char* k, int32_t id, uint64_t g) {
        return {k, id, IF_FLAG, eParmStore::Bit, g};
    }
    static constexpr sDEVparmDef SB(const char* k, int32_t id, uint64_t g) {
        return {k, id, IF_FLAG, eParmStore::SetBit, g};
    }
    static constexpr sDEVparmDef S(const char* k, int32_t id, char* Rec::*f, uint64_t g) {
        return {k, id, IF_STRING, eParmStore::String, g, nullptr, nullptr, f};
    }
    static constexpr sDEVparmDef T(const char* k, int32_t id, sINPparseTree* Rec::*f,
                                   uint64_t g) {
        return {k, id, IF_PARSETREE, eParmStore::Tree, g, nullptr, nullptr, nullptr, f};
    }
    static constexpr sDEVparmDef Ign(const char* k, int32_t id, int32_t type) {
        return {k, id, type, eParmStore::Ignore, 0};
    }
    static constexpr sDEVparmDef Dis(const char* k, int32_t id) {
        return {k, id, IF_STRING, eParmStore::Discard, 0};
    }
    static constexpr sDEVparmDef Sp(const char* k, int32_t id, int32_t type, uint64_t g,
                                    int (*set)(Rec*, uIFvalue*),
                                    int (*ask)(const Rec*, uIFvalue*) = nullptr) {
        return {k, id, type, eParmStore::Special, g, nullptr, nullptr, nullptr, nullptr, set,
                ask};
    }
};

// An "ic" vector with more values than the family takes ends the run, naming the device and
// the values it takes, e.g. "three values (vds, vgs, vbs)"; the vector is freed first.
[[noreturn]] inline void DEVrefuseIcVector(const char* name, uIFvalue* value, const char* takes) {
    std::free(value->v.vec.rVec);
    value->v.vec.rVec = nullptr;
    SpiceFatal("%s: ic takes at most %s", Cap(name), takes);
}

// An "ic" vector of initial conditions: its values, as many as it has (1 up to N), go into
// the fields in order, each setting its given bit in the record's given word; the accepted
// vector is taken over and freed. Any other count is refused (E_BADPARM) with nothing set and
// the vector left with the caller.
template <class Rec, class Flags, size_t N>
int DEVtakeIcVector(Rec* rec, uIFvalue* v, Flags Rec::*givenWord,
                    const std::pair<Real Rec::*, Flags> (&fields)[N]) {
    const int n = v->v.numValue;
    if (n < 1 || n > int(N)) return E_BADPARM;
    for (int k = 0; k < n; k++) {
        rec->*(fields[k].first) = v->v.vec.rVec[k];
        rec->*givenWord = Flags(rec->*givenWord | fields[k].second);
    }
    std::free(v->v.vec.rVec);
    v->v.vec.rVec = nullptr;
    return OK;
}

// The same, but a vector of more than N values is not refused here: it sets the excess bit in
// the given word (and is freed), so that setup can refuse the card with a message of its own.
template <class Rec, class Flags, size_t N>
int DEVtakeIcVectorOrMark(Rec* rec, uIFvalue* v, Flags Rec::*givenWord,
                          const std::pair<Real Rec::*, Flags> (&fields)[N], Flags excess) {
    if (v->v.numValue > int(N)) {
        rec->*givenWord = Flags(rec->*givenWord | excess);
        std::free(v->v.vec.rVec);
        v->v.vec.rVec = nullptr;
        return OK;
    }
    return DEVtakeIcVector(rec, v, givenWord, fields);
}

// The parser's rows of a definition table.
template <class Rec, size_t N>
constexpr std::array<sIFparm, N> DEVparserTable(const sDEVparmDef<Rec> (&defs)[N]) {
    std::array<sIFparm, N> out{};
    for (size_t i = 0; i < N; i++) out[i] = {defs[i].keyword, defs[i].id, defs[i].type};
    return out;
}

// A definition table together with the record's given word.
template <class Rec, class Flags>
struct sDEVparmTable {
    const sDEVparmDef<Rec>* rows;
    int count;
    Flags Rec::*givenWord;

    const sDEVparmDef<Rec>* Find(int id) const {
        for (int i = 0; i < count; i++)
            if (rows[i].id == id) return &rows[i];
        return nullptr;
    }

    // The setter: 0, or E_BADPARM for an id the table does not know (or a value the row's
    // function refuses).
    int Set(Rec* rec, int id, uIFvalue* v) const {
        const sDEVparmDef<Rec>* d = Find(id);
        if (!d) return E_BADPARM;
        Flags& given = rec->*givenWord;
        switch (d->store) {
            case eParmStore::Real: rec->*(d->real) = v->rValue; break;
            case eParmStore::Celsius: rec->*(d->real) = v->rValue + 273.15; break;
            case eParmStore::Int: rec->*(d->integer) = v->iValue; break;
            case eParmStore::Bit:
                if (v->iValue & 1) given = Flags(given | d->given);
                else given = Flags(given & ~Flags(d->given));
                return OK;
            case eParmStore::SetBit: given = Flags(given | d->given); return OK;
            case eParmStore::String:
                std::free(rec->*(d->string));
                rec->*(d->string) = v->sValue;
                break;
            case eParmStore::Tree: rec->*(d->tree) = v->tValue; break;
            case eParmStore::Ignore: break;
            case eParmStore::Discard: std::free(v->sValue); break;
            case eParmStore::Special: {
                int rc = d->special(rec, v);
                if (rc != OK) return rc;
                break;
            }
        }
        given = Flags(given | d->given);
        return OK;
    }

    // The query: 0 with the stored value, or E_BADPARM for an unknown id or a parameter that
    // is not kept. A Bit row answers 1 when its bits are set.
    int Ask(const Rec* rec, int id, uIFvalue* out) const {
        const sDEVparmDef<Rec>* d = Find(id);
        if (!d) return E_BADPARM;
        switch (d->store) {
            case eParmStore::Real: out->rValue = rec->*(d->real); return OK;
            case eParmStore::Celsius: out->rValue = rec->*(d->real) - 273.15; return OK;
            case eParmStore::Int: out->iValue = rec->*(d->integer); return OK;
            case eParmStore::Bit:
            case eParmStore::SetBit:
                out->iValue = ((rec->*givenWord) & d->given) == d->given ? 1 : 0;
                return OK;
            case eParmStore::String: out->sValue = rec->*(d->string); return OK;
            case eParmStore::Tree: out->tValue = rec->*(d->tree); return OK;
            case eParmStore::Special:
                if (d->askSpecial) return d->askSpecial(rec, out);
                return E_BADPARM;
            case eParmStore::Ignore:
            case eParmStore::Discard: return E_BADPARM;
        }
        return E_BADPARM;
    }

    // True when the parameter of this id was given (its bits are all set).
    bool Given(const Rec* rec, int id) const {
        const sDEVparmDef<Rec>* d = Find(id);
        return d && d->given && ((rec->*givenWord) & d->given) == d->given;
    }
};

// The initial-condition vector of a MOSFET card, {vds[, vgs[, vbs]]}: one to three values
// stored in order with given(k) called for each (0 vds, 1 vgs, 2 vbs); the accepted vector is
// the family's to free. More than three values end the run naming the device; no value
// stores nothing and answers 5.
template <class Given>
int DEVmosIcVector(const char* name, uIFvalue* value, Real* vds, Real* vgs, Real* vbs,
                   Given given) {
    const int n = value->v.numValue;
    if (n > 3) DEVrefuseIcVector(name, value, "three values (vds, vgs, vbs)");
    if (n < 1) return 5;
    const Real* r = value->v.vec.rVec;
    if (n > 2) {
        *vbs = r[2];
        given(2);
    }
    if (n > 1) {
        *vgs = r[1];
        given(1);
    }
    *vds = r[0];
    given(0);
    std::free(value->v.vec.rVec);
    value->v.vec.rVec = nullptr;
    return 0;
}

}  // namespace SPICE_NS

// Voltage-source parameter table, setter and query.
#include "spice/precision.h"

#include "spice/dev/vsrc/vsrcdefs.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sVSRCinstance>;

// A time function: the kind, and the vector taken over.
template <int Kind>
int SetWave(sVSRCinstance* v, uIFvalue* value) {
    // Freeing first lets a repeated time function replace the earlier one. The instance then owns
    // the incoming vector, which must come from the malloc family and must not be the one already
    // stored; the caller must not free it.
    std::free(v->VSRCcoeffs);
    v->VSRCfunctionType = Kind;
    v->VSRCfunctionOrder = value->v.numValue;
    v->VSRCcoeffs = value->v.vec.rVec;
    return OK;
}

template <int Kind>
int AskWave(const sVSRCinstance* v, uIFvalue* value) {
    // Asking for a kind the source does not have is refused, for example the sine list of a pulse
    // source. On success the caller gets the instance's own vector, not a copy: it must not free
    // it, and the pointer dies with the next SetWave.
    if (v->VSRCfunctionType != Kind) return E_BADPARM;
    value->v.numValue = v->VSRCfunctionOrder;
    value->v.vec.rVec = v->VSRCcoeffs;
    return OK;
}

// The excitation as a complex number, as the temperature pass makes it, so that an analysis
// that sets the magnitude or the phase after it finds the two in step.
void KeepPhasor(sVSRCinstance* x) {
    // The phase is kept in degrees: magnitude 2 at 90 degrees gives a real part of about 0 and an
    // imaginary part of 2.
    const Real radians = x->VSRCacPhase * std::numbers::pi_v<Real> / 180.0;
    x->VSRCacReal = x->VSRCacMag * std::cos(radians);
    x->VSRCacImag = x->VSRCacMag * std::sin(radians);
}

int SetAcMag(sVSRCinstance* x, uIFvalue* value) {
    x->VSRCacMag = value->rValue;
    KeepPhasor(x);
    return OK;
}

int AskAcMag(const sVSRCinstance* x, uIFvalue* value) {
    value->rValue = x->VSRCacMag;
    return OK;
}

int SetAcPhase(sVSRCinstance* x, uIFvalue* value) {
    x->VSRCacPhase = value->rValue;
    KeepPhasor(x);
    return OK;
}

int AskAcPhase(const sVSRCinstance* x, uIFvalue* value) {
    value->rValue = x->VSRCacPhase;
    return OK;
}

// "ac" with no value, the magnitude, or the magnitude and the phase. The consumed vector is
// freed; a refused one stays with the caller.
int SetAc(sVSRCinstance* v, uIFvalue* value) {
    const int n = value->v.numValue;
    // Refusing before any field changes leaves the source as it was.
    if (n > 2) return E_BADPARM;
    // The number of values decides which flags are set, so this is done here and not in the table
    // row. With no value, neither flag is set and VSRCtemp fills in magnitude 1 and phase 0.
    if (n >= 1) {
        v->VSRCacMag = value->v.vec.rVec[0];
        v->VSRCflags |= VSRC_ACMAG_GIVEN;
    }
    if (n == 2) {
        v->VSRCacPhase = value->v.vec.rVec[1];
        v->VSRCflags |= VSRC_ACPHASE_GIVEN;
    }
    KeepPhasor(v);
    std::free(value->v.vec.rVec);
    value->v.vec.rVec = nullptr;
    return OK;
}

// Shared by the AC rows, so that "acmag" or "acphase" alone marks the source as excited.
constexpr uint32_t kAc = VSRC_AC_GIVEN;

// Aliases such as "sin", "mfact" and "chan" repeat the id, field and flag of their main row, so a
// change to one must be made to its twins.
constexpr P kDefs[] = {
    P::R("dc", 1, &sVSRCinstance::VSRCdcValue, VSRC_DC_GIVEN),
    P::Sp("acmag", 3, IF_REAL, kAc | VSRC_ACMAG_GIVEN, SetAcMag, AskAcMag),
    P::Sp("acphase", 4, IF_REAL, kAc | VSRC_ACPHASE_GIVEN, SetAcPhase, AskAcPhase),
    P::Sp("pulse", 5, IF_REALVEC, VSRC_WAVE_GIVEN, SetWave<SRC_PULSE>, AskWave<SRC_PULSE>),
    P::Sp("sine", 6, IF_REALVEC, VSRC_WAVE_GIVEN, SetWave<SRC_SINE>, AskWave<SRC_SINE>),
    P::Sp("sin", 6, IF_REALVEC, VSRC_WAVE_GIVEN, SetWave<SRC_SINE>, AskWave<SRC_SINE>),
    P::Sp("exp", 7, IF_REALVEC, VSRC_WAVE_GIVEN, SetWave<SRC_EXP>, AskWave<SRC_EXP>),
    P::Sp("pwl", 8, IF_PWLLIST, VSRC_WAVE_GIVEN, SetWave<SRC_PWL>, AskWave<SRC_PWL>),
    P::Sp("sffm", 9, IF_REALVEC, VSRC_WAVE_GIVEN, SetWave<SRC_SFFM>, AskWave<SRC_SFFM>),
    P::R("rser", 20, &sVSRCinstance::VSRCrser, VSRC_RSER_GIVEN),
    P::R("cpar", 21, &sVSRCinstance::VSRCcpar, VSRC_CPAR_GIVEN),
    P::R("m", 22, &sVSRCinstance::VSRCm, VSRC_M_GIVEN),
    P::R("mfact", 22, &sVSRCinstance::VSRCm, VSRC_M_GIVEN),
    P::R("mfactor", 22, &sVSRCinstance::VSRCm, VSRC_M_GIVEN),
    P::Sp("ac", 2, IF_REALVEC, kAc, SetAc),
    P::S("wavefile", 23, &sVSRCinstance::VSRCwaveFile, VSRC_WAVEFILE_GIVEN),
    P::I("channel", 24, &sVSRCinstance::VSRCchannel, VSRC_CHANNEL_GIVEN),
    P::I("chan", 24, &sVSRCinstance::VSRCchannel, VSRC_CHANNEL_GIVEN),
    P::B("nobrkpnts", 25, VSRC_NOBRKPNTS),
    P::T("trigger", 26, &sVSRCinstance::VSRCtrigger, VSRC_TRIGGER_GIVEN),
};
// The header's count sizes VSRCpTable and is given out by the descriptor, so a new row needs the
// constant raised too.
static_assert(std::size(kDefs) == kVSRCnumParms);

}  // namespace

// The public table and the setter's table are both built from kDefs, which keeps names, ids and
// handlers in step.
const std::array<sIFparm, kVSRCnumParms> VSRCpTable = DEVparserTable(kDefs);
const sDEVparmTable<sVSRCinstance, uint16_t> VSRCparms{kDefs, kVSRCnumParms,
                                                       &sVSRCinstance::VSRCflags};

// The cast is unchecked: inst must be a voltage source.
int VSRCparam(int id, uIFvalue* value, sGENinstance* inst) {
    return VSRCparms.Set(static_cast<sVSRCinstance*>(inst), id, value);
}

int VSRCask(sGENinstance* inst, int id, uIFvalue* value) {
    return VSRCparms.Ask(static_cast<sVSRCinstance*>(inst), id, value);
}

}  // namespace SPICE_NS

// Current-source parameter table, setter and query.
#include "spice/precision.h"

#include "spice/dev/devsup/devext.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/shared/log/spicelog.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace SPICE_NS {

namespace {

using P = sDEVparmDef<sISRCinstance>;

// Vectors of fewer than two values are refused (and stay with the caller).
template <int Kind>
int SetWave(sISRCinstance* s, uIFvalue* value) {
    if (value->v.numValue < 2) return E_BADPARM;
    // One set of fields holds whichever waveform was given last, so a second one, even of another
    // kind, releases and replaces the first.
    std::free(s->ISRCcoeffs);
    s->ISRCfunctionType = Kind;
    s->ISRCfunctionOrder = value->v.numValue;
    // The vector is taken over without a copy and ISRCdestroy releases it with free, so it must
    // come from malloc and the caller must not free it after OK.
    s->ISRCcoeffs = value->v.vec.rVec;
    return OK;
}

// Answers only for the kind the source now holds: asking a sine source for its pulse gives
// E_BADPARM. The pointer handed out is the instance's own array, which the caller must not free.
template <int Kind>
int AskWave(const sISRCinstance* s, uIFvalue* value) {
    if (s->ISRCfunctionType != Kind) return E_BADPARM;
    value->v.numValue = s->ISRCfunctionOrder;
    value->v.vec.rVec = s->ISRCcoeffs;
    return OK;
}

// The excitation as a complex number, as the temperature pass makes it, so that an analysis
// that sets the magnitude or the phase after it finds the two in step.
void KeepPhasor(sISRCinstance* x) {
    // The phase is kept in degrees. Magnitude 2 at 90 degrees gives a real part of about 0 and an
    // imaginary part of 2.
    const Real radians = x->ISRCacPhase * std::numbers::pi_v<Real> / 180.0;
    x->ISRCacReal = x->ISRCacMag * std::cos(radians);
    x->ISRCacImag = x->ISRCacMag * std::sin(radians);
}

int SetAcMag(sISRCinstance* x, uIFvalue* value) {
    x->ISRCacMag = value->rValue;
    KeepPhasor(x);
    return OK;
}

int AskAcMag(const sISRCinstance* x, uIFvalue* value) {
    value->rValue = x->ISRCacMag;
    return OK;
}

int SetAcPhase(sISRCinstance* x, uIFvalue* value) {
    x->ISRCacPhase = value->rValue;
    KeepPhasor(x);
    return OK;
}

int AskAcPhase(const sISRCinstance* x, uIFvalue* value) {
    value->rValue = x->ISRCacPhase;
    return OK;
}

// Takes none, one or two values: {3, 90} sets 3 A at 90 degrees. With none, the magnitude flag
// stays as it was, and ISRCtemp supplies 1 A if it was never set. A longer vector is refused and
// stays with the caller.
int SetAc(sISRCinstance* s, uIFvalue* value) {
    const int n = value->v.numValue;
    if (n > 2) return E_BADPARM;
    if (n >= 1) {
        s->ISRCacMag = value->v.vec.rVec[0];
        s->ISRCflags |= ISRC_ACMAG_GIVEN;
    }
    if (n == 2) {
        s->ISRCacPhase = value->v.vec.rVec[1];
        s->ISRCflags |= ISRC_ACPHASE_GIVEN;
    }
    KeepPhasor(s);
    // The numbers have been copied out, so unlike a waveform the vector is released here, and the
    // null pointer keeps the caller from using it again.
    std::free(value->v.vec.rVec);
    value->v.vec.rVec = nullptr;
    return OK;
}

// Keeps the list as given. CheckAndAdjustStepList later shortens it in place, so a query after
// setup can return fewer values.
int SetSteps(sISRCinstance* s, uIFvalue* value) {
    if (value->v.numValue < 2) return E_BADPARM;
    std::free(s->ISRCsteps);
    s->ISRCstepCount = value->v.numValue;
    s->ISRCsteps = value->v.vec.rVec;
    return OK;
}

int AskSteps(const sISRCinstance* s, uIFvalue* value) {
    value->v.numValue = s->ISRCstepCount;
    value->v.vec.rVec = s->ISRCsteps;
    return OK;
}

int SetTable(sISRCinstance* s, uIFvalue* value) {
    if (value->v.numValue < 2) return E_BADPARM;
    // The vector is taken over before an odd count ends the run, so that it is not lost on
    // the way out; the unpaired last voltage is never read.
    std::free(s->ISRCtable);
    // Clearing the lowest bit rounds down to whole pairs: 5 values count as 4, which is two (V, A)
    // pairs.
    s->ISRCtableCount = value->v.numValue & ~1;
    s->ISRCtable = value->v.vec.rVec;
    if (value->v.numValue % 2)
        SpiceError("Missing value for final voltage in I(v) table of %s", Cap(s->GENname));
    return OK;
}

int AskTable(const sISRCinstance* s, uIFvalue* value) {
    value->v.numValue = s->ISRCtableCount;
    value->v.vec.rVec = s->ISRCtable;
    return OK;
}

constexpr uint32_t kAc = ISRC_AC_GIVEN;
constexpr uint32_t kWave = ISRC_WAVE_GIVEN;

// Rows with the same id are spellings of one parameter, such as "sine" and "sin". Steps and tables
// carry no given flag, because the rest of the device tells their presence from a count above
// zero.
constexpr P kDefs[] = {
    P::R("dc", 1, &sISRCinstance::ISRCdcValue, ISRC_DC_GIVEN),
    P::R("c", 1, &sISRCinstance::ISRCdcValue, ISRC_DC_GIVEN),
    P::Sp("acmag", 2, IF_REAL, kAc | ISRC_ACMAG_GIVEN, SetAcMag, AskAcMag),
    P::Sp("acphase", 3, IF_REAL, kAc | ISRC_ACPHASE_GIVEN, SetAcPhase, AskAcPhase),
    P::Sp("ac", 4, IF_REALVEC, kAc, SetAc),
    P::Sp("pulse", 5, IF_REALVEC, kWave, SetWave<SRC_PULSE>, AskWave<SRC_PULSE>),
    P::Sp("sine", 6, IF_REALVEC, kWave, SetWave<SRC_SINE>, AskWave<SRC_SINE>),
    P::Sp("sin", 6, IF_REALVEC, kWave, SetWave<SRC_SINE>, AskWave<SRC_SINE>),
    P::Sp("exp", 7, IF_REALVEC, kWave, SetWave<SRC_EXP>, AskWave<SRC_EXP>),
    P::Sp("pwl", 8, IF_PWLLIST, kWave, SetWave<SRC_PWL>, AskWave<SRC_PWL>),
    P::Sp("sffm", 9, IF_REALVEC, kWave, SetWave<SRC_SFFM>, AskWave<SRC_SFFM>),
    P::Sp("step", 19, IF_REALVEC, 0, SetSteps, AskSteps),
    P::Sp("tbl", 20, IF_REALVEC, 0, SetTable, AskTable),
    P::Sp("table", 20, IF_REALVEC, 0, SetTable, AskTable),
    P::R("r", 21, &sISRCinstance::ISRCresist, ISRC_R_GIVEN),
    P::SB("load", 22, ISRC_LOAD),
    P::S("wavefile", 23, &sISRCinstance::ISRCwaveFile, 0),
    P::I("channel", 24, &sISRCinstance::ISRCchannel, 0),
    P::I("chan", 24, &sISRCinstance::ISRCchannel, 0),
};
// The header's constant sizes ISRCpTable, so a row added here without raising it stops the build.
static_assert(std::size(kDefs) == kISRCnumParms);

}  // namespace

const std::array<sIFparm, kISRCnumParms> ISRCpTable = DEVparserTable(kDefs);
const sDEVparmTable<sISRCinstance, uint8_t> ISRCparms{kDefs, kISRCnumParms,
                                                      &sISRCinstance::ISRCflags};

// The cast is unchecked: the instance must be a current source.
int ISRCparam(int id, uIFvalue* value, sGENinstance* inst) {
    return ISRCparms.Set(static_cast<sISRCinstance*>(inst), id, value);
}

int ISRCask(sGENinstance* inst, int id, uIFvalue* value) {
    return ISRCparms.Ask(static_cast<sISRCinstance*>(inst), id, value);
}

}  // namespace SPICE_NS

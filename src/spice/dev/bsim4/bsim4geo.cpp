// Layout geometry of a multi-finger BSIM4 transistor: the effective diffusion perimeters and
// areas, and the source or drain series resistance from the end and internal diffusions.
#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4defs.h"
#include "spice/shared/log/spicelog.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

// Which of the two end-resistance formulas (1 or 2) the geometry selector gives an end (type
// 1 the source); 0, with a warning, where it gives that end none.
int EndFormula(int rgeo, int type) {
    const bool source = type == 1;
    int formula = 0;
    // Selectors 5 to 8 describe one end only. With rgeo 5 the source gets formula 1 and the drain
    // gets 0, so the drain call warns and is left without an end resistance.
    switch (rgeo) {
        case 1: formula = 1; break;
        case 2: formula = source ? 1 : 2; break;
        case 3: formula = source ? 2 : 1; break;
        case 4: formula = 2; break;
        case 5: formula = source ? 1 : 0; break;
        case 6: formula = source ? 2 : 0; break;
        case 7: formula = source ? 0 : 1; break;
        case 8: formula = source ? 0 : 2; break;
        default: break;
    }
    if (formula == 0) QuietSpiceLog("Warning: Specified RGEO = %d not matched\n", rgeo);
    return formula;
}

// Returns without writing *Rend when no formula applies, so the caller has to preset it;
// BSIM4RdseffGeo starts it at 0. The unnamed parameters keep the argument list the same as that of
// RdsEndSha.
void RdsEndIso(Real Weffcj, Real Rsh, Real DMCG, Real DMCI, Real, Real nuEnd, int rgeo,
               int type, Real* Rend) {
    const int formula = EndFormula(rgeo, type);
    if (formula == 0) return;
    if (formula == 1) {
        *Rend = nuEnd == 0.0 ? 0.0 : Rsh * DMCG / (Weffcj * nuEnd);
        return;
    }
    // Checked only here because formula 1 never divides by this sum.
    if (DMCG + DMCI == 0.0) QuietSpiceLog("(DMCG + DMCI) can not be equal to zero\n");
    // A zero divisor leaves the end resistance at 0.
    *Rend = (nuEnd == 0.0 || DMCG + DMCI == 0.0)
                ? 0.0
                : Rsh * Weffcj / (3.0 * nuEnd * (DMCG + DMCI));
}

// Differs from RdsEndIso only in formula 2, where 6 DMCG replaces 3 (DMCG + DMCI). The two agree
// when DMCI equals DMCG. *Rend is again left untouched when no formula applies.
void RdsEndSha(Real Weffcj, Real Rsh, Real DMCG, Real, Real, Real nuEnd, int rgeo, int type,
               Real* Rend) {
    const int formula = EndFormula(rgeo, type);
    if (formula == 0) return;
    if (formula == 1) {
        *Rend = nuEnd == 0.0 ? 0.0 : Rsh * DMCG / (Weffcj * nuEnd);
        return;
    }
    if (DMCG == 0.0) QuietSpiceLog("DMCG can not be equal to zero\n");
    *Rend = (nuEnd == 0.0 || DMCG == 0.0) ? 0.0 : Rsh * Weffcj / (6.0 * nuEnd * DMCG);
}

}  // namespace

// Counts diffusion portions per gate edge, so an internal diffusion between two gates counts twice
// and, for whole nf of 1 or more, end plus internal comes to nf on each side. With nf = 5 each
// side has 1 end and 4 internal portions. With nf = 4 and minSD = 1 the drain has 2 and 2, the
// source 0 and 4.
void BSIM4NumFingerDiff(Real nf, int minSD, Real* nuIntD, Real* nuEndD, Real* nuIntS,
                        Real* nuEndS) {
    // The truncated value decides only odd or even; the counts themselves are computed from nf.
    const long whole = long(nf);
    if (whole % 2 != 0) {
        *nuEndD = *nuEndS = 1.0;
        *nuIntD = *nuIntS = 2.0 * std::max<Real>((nf - 1.0) / 2.0, 0.0);
    } else if (minSD == 1) {
        *nuEndD = 2.0;
        *nuIntD = 2.0 * std::max<Real>(nf / 2.0 - 1.0, 0.0);
        *nuEndS = 0.0;
        *nuIntS = nf;
    } else {
        *nuEndD = 0.0;
        *nuIntD = nf;
        *nuEndS = 2.0;
        *nuIntS = 2.0 * std::max<Real>(nf / 2.0 - 1.0, 0.0);
    }
}

void BSIM4PAeffGeo(Real nf, int geo, int minSD, Real Weffcj, Real DMCG, Real DMCI, Real DMDG,
                   Real* Ps, Real* Pd, Real* As, Real* Ad) {
    Real nuIntD = 0.0, nuEndD = 0.0, nuIntS = 0.0, nuEndS = 0.0;
    if (geo < 9) BSIM4NumFingerDiff(nf, minSD, &nuIntD, &nuEndD, &nuIntS, &nuEndS);
    // This has to come before the table lookups below, which hold entries for 0 to 8 only; 9 and
    // 10 return before reaching them. An unmatched geo leaves all four outputs as the caller set
    // them.
    if (geo < 0 || geo > 10) {
        QuietSpiceLog("Warning: Specified GEO = %d not matched\n", geo);
        return;
    }
    // Perimeters leave out the gate edge: an isolated end has two sides of DMCG + DMCI and one
    // outer edge of Weffcj, while shared and merged portions have just their two sides.
    const Real T0 = DMCG + DMCI;
    const Real PDiso = 2.0 * T0 + Weffcj, PDsha = 2.0 * DMCG, PDmer = 2.0 * DMDG;
    const Real ADiso = T0 * Weffcj, ADsha = DMCG * Weffcj, ADmer = DMDG * Weffcj;
    // One end is isolated and the other shared, both on the source; geo 10 mirrors this for the
    // drain. With nf = 4 the source gets 1 isolated and 3 shared portions, the drain 4 shared
    // ones, whatever minSD says.
    if (geo == 9) {
        *Ps = PDiso + (nf - 1.0) * PDsha;
        *As = ADiso + (nf - 1.0) * ADsha;
        *Pd = nf * PDsha;
        *Ad = nf * ADsha;
        return;
    }
    if (geo == 10) {
        *Ps = nf * PDsha;
        *As = nf * ADsha;
        *Pd = PDiso + (nf - 1.0) * PDsha;
        *Ad = ADiso + (nf - 1.0) * ADsha;
        return;
    }
    // 0 isolated, 1 shared, 2 merged end diffusion, for the source and the drain.
    static const int kSource[9] = {0, 0, 1, 1, 0, 1, 2, 2, 2};
    static const int kDrain[9] = {0, 1, 0, 1, 2, 2, 0, 1, 2};
    auto side = [&](int kind, Real nuEnd, Real nuInt, Real* P, Real* A) {
        switch (kind) {
            case 0:
                *P = nuEnd * PDiso + nuInt * PDsha;
                *A = nuEnd * ADiso + nuInt * ADsha;
                break;
            case 2:
                *P = nuEnd * PDmer + nuInt * PDsha;
                *A = nuEnd * ADmer + nuInt * ADsha;
                break;
            // A shared end measures the same as an internal portion, so the two counts simply add.
            default:
                *P = (nuEnd + nuInt) * PDsha;
                *A = (nuEnd + nuInt) * ADsha;
                break;
        }
    };
    side(kSource[geo], nuEndS, nuIntS, Ps, As);
    side(kDrain[geo], nuEndD, nuIntD, Pd, Ad);
}

// Treats the end and internal diffusions of one side as two resistances in parallel. Type 1
// selects the source, any other value the drain.
void BSIM4RdseffGeo(Real nf, int geo, int rgeo, int minSD, Real Weffcj, Real Rsh, Real DMCG,
                    Real DMCI, Real DMDG, int type, Real* Rtot) {
    Real Rint = 0.0, Rend = 0.0;
    Real nuIntD = 0.0, nuEndD = 0.0, nuIntS = 0.0, nuEndS = 0.0;
    const bool source = type == 1;
    if (geo < 9) {
        BSIM4NumFingerDiff(nf, minSD, &nuIntD, &nuEndD, &nuIntS, &nuEndS);
        const Real nuInt = source ? nuIntS : nuIntD;
        // The internal portions conduct in parallel: four of them give a quarter of Rsh * DMCG /
        // Weffcj.
        Rint = nuInt == 0.0 ? 0.0 : Rsh * DMCG / (Weffcj * nuInt);
    }
    const Real nuEnd = source ? nuEndS : nuEndD;
    const int flag = source ? 1 : 0;
    auto iso = [&] { RdsEndIso(Weffcj, Rsh, DMCG, DMCI, DMDG, nuEnd, rgeo, flag, &Rend); };
    auto sha = [&] { RdsEndSha(Weffcj, Rsh, DMCG, DMCI, DMDG, nuEnd, rgeo, flag, &Rend); };
    // A merged end with no end diffusion has no end resistance.
    auto merged = [&](Real count) { Rend = count == 0.0 ? 0.0 : Rsh * DMDG / (Weffcj * count); };
    switch (geo) {
        case 0: iso(); break;
        case 1: source ? iso() : sha(); break;
        case 2: source ? sha() : iso(); break;
        case 3: sha(); break;
        case 4:
            if (source) iso();
            else Rend = Rsh * DMDG / Weffcj;
            break;
        case 5:
            if (source) sha();
            else merged(nuEndD);
            break;
        case 6:
            if (source) Rend = Rsh * DMDG / Weffcj;
            else iso();
            break;
        case 7:
            if (source) merged(nuEndS);
            else sha();
            break;
        case 8: Rend = Rsh * DMDG / Weffcj; break;
        case 9:
        case 10:
            // True for the source with geo 9 and the drain with geo 10, the side holding both
            // ends. Its two ends in parallel give the factor 0.5, and nf = 2 leaves no internal
            // portion, which also avoids dividing by zero. These layouts ignore rgeo.
            if ((geo == 9) == source) {
                Rend = 0.5 * Rsh * DMCG / Weffcj;
                Rint = nf == 2.0 ? 0.0 : Rsh * DMCG / (Weffcj * (nf - 2.0));
            } else {
                Rend = 0.0;
                Rint = Rsh * DMCG / (Weffcj * nf);
            }
            break;
        default: QuietSpiceLog("Warning: Specified GEO = %d not matched\n", geo); break;
    }
    // Zero here means the path is absent, not a short circuit, so the other resistance is taken
    // alone. Otherwise they combine in parallel: 6 and 3 ohms give 2.
    if (Rint <= 0.0) *Rtot = Rend;
    else if (Rend <= 0.0) *Rtot = Rint;
    else *Rtot = Rint * Rend / (Rint + Rend);
    // Only a warning: the zero still reaches the caller, which must not invert it blindly.
    if (*Rtot == 0.0) QuietSpiceLog("Warning: Zero resistance returned from RdseffGeo\n");
}

}  // namespace SPICE_NS

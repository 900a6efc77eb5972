// Diode setup (defaults, the ideal mode's constants, nodes, elements, states) and
// temperature (saturation currents, junction potentials and capacitances, critical
// voltages, the knee of the recombination current, the sidewall).
#include "spice/precision.h"

#include "spice/dev/dio/diodefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>
#include <limits>

namespace SPICE_NS {

namespace {

// Stands for "no limit" in the reverse voltage, the tanh steepness and the knee current, so tests
// against it decide whether a feature is present.
constexpr Real kInf = std::numeric_limits<Real>::infinity();

// The point x in (0, eps) where the quadratic blend of the ideal mode meets the limited
// branch I tanh((u - x) k) with equal value and slope.
Real BlendPoint(Real I, Real k, Real eps, Real goff) {
    auto f = [&](Real x) {
        const Real c = std::cosh((eps - x) * k);
        return I * k * eps / (2.0 * c * c) + goff * eps / 2.0 - I * std::tanh((eps - x) * k);
    };
    Real x = eps / 2.0;
    for (int it = 0; it < 100; it++) {
        Real t = (eps - x) * k;
        // Deep in saturation cosh overflows, the derivative becomes 0 and the Newton step is lost.
        // The start is moved to where the argument is 100: with k=1e6 and eps=1, from 0.5 to
        // 0.9999.
        if (it == 0 && t > 100.0) {
            x = eps - 100.0 / k;
            t = 100.0;
        }
        const Real c = std::cosh(t);
        // The derivative of f. For positive I, k and eps it is positive throughout the interval,
        // so f has at most one root there.
        const Real fp = I * k / (c * c) * (k * eps * std::tanh(t) + 1.0);
        const Real d = f(x) / fp;
        Real next = x - d;
        const Real rel = 2.0 * std::fabs(d) / (std::fabs(next) + std::fabs(x));
        // A Newton step that changes x too much is replaced by a 10% step in the same direction:
        // from 0.1 to 0.3 gives rel = 1, so x becomes 0.11. Once the relative change is below
        // 1e-15 the point has converged.
        if (rel > 0.5) {
            next = next > x ? 1.1 * x : x / 1.1;
        } else if (rel < 1e-15) {
            return next;
        }
        // Keeps x strictly inside (0, eps) by going halfway to the bound that was crossed: with
        // eps=1, a move from 0.95 to 1.045 becomes 0.975.
        if (next >= eps)
            next = (eps + x) / 2.0;
        else if (next <= 0.0)
            next = x / 2.0;
        x = next;
    }
    // No convergence in 100 steps: the middle of the interval is used instead of an error.
    return eps / 2.0;
}

// Runs in DIOsetup after the defaults and before the instances are visited, because it sets DIOrs
// to 0 and a nonzero DIOrs there would make an internal node.
void IdealConstants(sDIOmodel* m, sCKTcircuit* ckt) {
    m->DIOidealMode = 1;
    // A resistance of 0 counts as not given, which avoids a division by zero: the on state then
    // gets a conductance of 1000 and the off state the circuit's gmin.
    m->DIOgon = (m->given(DIO_MOD_RON) && m->DIOron != 0.0) ? 1.0 / m->DIOron : Real(1000.0);
    m->DIOgoff = (m->given(DIO_MOD_ROFF) && m->DIOroff != 0.0) ? 1.0 / m->DIOroff : ckt->CKTgmin;
    m->DIOrs = 0.0;
    // Without vrev the diode does not break down: the threshold is infinite. With vrev but no
    // usable rrev the reverse branch takes the forward conductance.
    if (!m->given(DIO_MOD_VREV)) {
        m->DIOvrev = kInf;
        m->DIOgrev = 0.0;
    } else {
        m->DIOgrev =
            (m->given(DIO_MOD_RREV) && m->DIOrrev != 0.0) ? 1.0 / m->DIOrrev : m->DIOgon;
    }
    m->DIOkFwd = m->DIOilimit != 0.0 ? m->DIOgon / m->DIOilimit : kInf;
    m->DIOkRev = m->DIOrevilimit != 0.0 ? m->DIOgrev / m->DIOrevilimit : kInf;
    m->DIOgoffVfwd = m->DIOgoff * m->DIOvfwd;
    m->DIOgoffVrev = m->DIOgoff * m->DIOvrev;

    auto blend = [&](Real eps, Real limit, Real k, Real gon, Real* a, Real* x) {
        // A width that is not positive means an abrupt corner, and the coefficient and point keep
        // their values.
        if (!(eps > 0.0)) return;
        // Without a current limit the quadratic meets a straight line and the answer is closed.
        // With gon=10, goff=0 and eps=0.2, a=25 and x=0.1; at eps both sides give 25*0.04 = 1 and
        // 10*(0.2-0.1) = 1, both with slope 10.
        if (!(limit > 0.0)) {
            *a = (gon - m->DIOgoff) / (2.0 * eps);
            *x = (gon - m->DIOgoff) * eps / (2.0 * gon);
            return;
        }
        *x = BlendPoint(limit, k, eps, m->DIOgoff);
        // Matches the slope of the limited branch at eps: the conductance grows from goff at 0 to
        // limit k / c^2 there.
        const Real c = std::cosh((eps - *x) * k);
        *a = (limit * k / (c * c) - m->DIOgoff) / (2.0 * eps);
    };
    blend(m->DIOepsilon, m->DIOilimit, m->DIOkFwd, m->DIOgon, &m->DIOaFwd, &m->DIOxFwd);
    blend(m->DIOrevepsilon, m->DIOrevilimit, m->DIOkRev, m->DIOgrev, &m->DIOaRev, &m->DIOxRev);
}

// The largest |xti| a model may give. xti is the exponent of T/tnom in the saturation
// current: measured junctions have 2 (Schottky) to 4 (pn), and fitted models stay well
// within this limit; at 100 the step from 27 C to 125 C alone multiplies the current by
// 1e12, and beyond it the adjusted current soon passes any real junction and overflows.
constexpr Real kDIOmaxXti = 100.0;

// Values that would put NaN into the matrix stop the run with the card's name.
void CheckModel(const sDIOmodel* m) {
    const char* name = m->GENmodName ? m->GENmodName : "";
    // Zero is allowed; DIOtemp then uses a fixed critical voltage instead of dividing by the
    // current.
    if (m->DIOis < 0.0)
        SpiceFatal("Diode model %s: saturation current is=%g must not be negative", name,
                   double(m->DIOis));
    // Written as a negated comparison so that a NaN is refused too. DIOtemp divides by this
    // coefficient times the thermal voltage.
    if (!(m->DIOnEmit > 0.0))
        SpiceFatal("Diode model %s: emission coefficient n=%g must be positive", name,
                   double(m->DIOnEmit));
    // The temperature floor of DIOvjT is a fraction of vj, so it only keeps the potential positive
    // if vj is.
    if (!(m->DIOvj > 0.0))
        SpiceFatal("Diode model %s: junction potential vj=%g must be positive", name,
                   double(m->DIOvj));
    if (!(m->DIOnr > 0.0) || !(m->DIOnbv > 0.0) || !(m->DIOnbvl > 0.0))
        SpiceFatal("Diode model %s: emission coefficients nr, nbv and nbvl must be positive",
                   name);
    // A negative transit time makes the diffusion capacitance negative: the transient
    // runs away.
    if (m->DIOtt < 0.0)
        SpiceFatal("Diode model %s: transit time tt=%g must not be negative", name,
                   double(m->DIOtt));
    // The stored charge relaxes with the time constant vp tt; a negative one would make it
    // grow without bound instead.
    if (m->DIOvp < 0.0)
        SpiceFatal("Diode model %s: reverse-recovery factor vp=%g must not be negative", name,
                   double(m->DIOvp));
    if (!(std::fabs(m->DIOxti) <= kDIOmaxXti))
        SpiceFatal("Diode model %s: temperature exponent xti=%g is beyond the limit of %g",
                   name, double(m->DIOxti), double(kDIOmaxXti));
}

// Multiplicity 0 is legal and switches the device off, so its area and n are not tested. For a
// live device n is a divisor in DIOtemp, and a zero area would make the series conductance 0,
// which other code reads as "no series resistor".
void CheckInstance(const sDIOinstance* d) {
    if (d->DIOm < 0.0)
        SpiceFatal("%s: multiplicity m=%g must not be negative", Cap(d->GENname),
                   double(d->DIOm));
    if (d->DIOm == 0.0) return;
    if (!(d->DIOarea > 0.0))
        SpiceFatal("%s: area=%g must be positive", Cap(d->GENname), double(d->DIOarea));
    if (!(d->DIOn > 0.0))
        SpiceFatal("%s: the number of series junctions n=%g must be positive",
                   Cap(d->GENname), double(d->DIOn));
}

// Made again wherever one of the three values it follows is written (setup and temperature).
void NotePlain(sDIOinstance* d) {
    // True only when there is neither sidewall topology nor a positive sidewall current or
    // capacitance at temperature. In DIOsetup the last two may predate the coming DIOtemp, which
    // therefore calls this again.
    d->DIOplain = d->DIOnoSidewall && !(d->DIOiswT > 0.0) && !(d->DIOcjswT > 0.0);
}

}  // namespace

// Per model, the order is defaults, checks, ideal constants, then instances, and each stage relies
// on the one before. It has to run before DIOtemp, which uses the defaults and expects the checked
// ranges.
void DIOsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    DIOchanged();
    for (auto* m = static_cast<sDIOmodel*>(models); m;
         m = static_cast<sDIOmodel*>(m->GENnextModel)) {
        // An infinite knee current means no high-injection roll-off; DIOtemp tests for it before
        // searching for the knee. The flags decide here, not the values, so an explicit zero such
        // as is=0 survives.
        if (!m->given(DIO_MOD_IKF)) m->DIOikf = kInf;
        if (!m->given(DIO_MOD_NBVL)) m->DIOnbvl = 1.0;
        if (!m->given(DIO_MOD_N)) m->DIOnEmit = 1.0;
        if (!m->given(DIO_MOD_IS)) m->DIOis = 1e-14;
        if (!m->given(DIO_MOD_IBV)) m->DIOibv = 1e-10;
        if (!m->given(DIO_MOD_VJ)) m->DIOvj = 1.0;
        if (!m->given(DIO_MOD_M)) m->DIOmj = 0.5;
        if (!m->given(DIO_MOD_FC)) m->DIOfc = 0.5;
        if (!m->given(DIO_MOD_EG)) m->DIOeg = 1.11;
        if (!m->given(DIO_MOD_XTI)) m->DIOxti = 3.0;
        if (!m->given(DIO_MOD_AF)) m->DIOaf = 1.0;
        if (!m->given(DIO_MOD_NR)) m->DIOnr = 2.0;
        if (!m->given(DIO_MOD_NBV)) m->DIOnbv = 1.0;
        if (m->given(DIO_MOD_BV) && m->DIOleakage != 0.0) m->DIOibv -= m->DIOleakage;
        // The sidewall values carry no flags, so anything not positive counts as absent. These
        // lines must follow the defaults above because they copy them: n=1.5 without ns gives
        // ns=1.5.
        if (m->DIOns <= 0.0) m->DIOns = m->DIOnEmit;
        if (m->DIOvjsw <= 0.0) m->DIOvjsw = m->DIOvj;
        if (m->DIOmjsw <= 0.0) m->DIOmjsw = 0.33;
        if (m->DIOfcs <= 0.0) m->DIOfcs = m->DIOfc;
        // Checked after the defaults, so that an omitted nr is judged as 2 and not by whatever the
        // field held before.
        CheckModel(m);

        // Cleared on each setup, so the mode follows the flags of this run.
        m->DIOidealMode = 0;
        if (m->given(DIO_MOD_IDEAL)) IdealConstants(m, ckt);

        for (auto* d = static_cast<sDIOinstance*>(m->GENinstances); d;
             d = static_cast<sDIOinstance*>(d->GENnextInstance)) {
            if (!(d->DIOflags & DIO_AREA_GIVEN)) d->DIOarea = 1.0;
            if (!(d->DIOflags & DIO_M_GIVEN)) d->DIOm = 1.0;
            if (!(d->DIOflags & DIO_N_GIVEN)) d->DIOn = 1.0;
            // The model's perimeter applies only where the instance has none of its own.
            if (d->DIOperim <= 0.0) d->DIOperim = m->DIOperim;
            CheckInstance(d);
            // A device with multiplicity 0 gets no nodes and no matrix elements, so its element
            // pointers must not be used. It still receives its block of states below.
            if (d->DIOm != 0.0) {
                const int a = d->anode(), k = d->cathode();
                AddFloatingNodeConnection(a, k);
                // Without a resistor the internal node is the anode itself, and the sidewall node
                // falls back in turn to the internal one. Code that uses these nodes then needs no
                // separate case for missing resistors.
                d->DIOanodeInt = a;
                if (m->DIOrs != 0.0) d->DIOanodeInt = CKTmkVolt(ckt, d->GENname, "int1")->number;
                d->DIOsidewallInt = d->DIOanodeInt;
                if (m->DIOrsw != 0.0)
                    d->DIOsidewallInt = CKTmkVolt(ckt, d->GENname, "int2")->number;
                const int ai = d->DIOanodeInt, sw = d->DIOsidewallInt;
                // When ai equals a, four of these requests name the same diagonal position (a, a).
                d->DIOanodeAnodeIntPtr = spGetElement(matrix, a, ai);
                d->DIOcathodeAnodeIntPtr = spGetElement(matrix, k, ai);
                d->DIOanodeIntAnodePtr = spGetElement(matrix, ai, a);
                d->DIOanodeIntCathodePtr = spGetElement(matrix, ai, k);
                d->DIOanodeAnodePtr = spGetElement(matrix, a, a);
                d->DIOcathodeCathodePtr = spGetElement(matrix, k, k);
                d->DIOanodeIntAnodeIntPtr = spGetElement(matrix, ai, ai);
                const Real perim = d->DIOperim;
                // The sidewall exists only if its perimeter gives it a positive current or
                // capacitance. Otherwise its five pointers are not set, and DIOnoSidewall must be
                // tested before using them.
                if (m->DIOisw * perim > 0.0 || perim * m->DIOcjsw > 0.0) {
                    d->DIOnoSidewall = 0;
                    d->DIOswSwPtr = spGetElement(matrix, sw, sw);
                    d->DIOswCathodePtr = spGetElement(matrix, sw, k);
                    d->DIOcathodeSwPtr = spGetElement(matrix, k, sw);
                    d->DIOswAnodePtr = spGetElement(matrix, sw, a);
                    d->DIOanodeSwPtr = spGetElement(matrix, a, sw);
                } else {
                    d->DIOnoSidewall = 1;
                }
                NotePlain(d);
            }
            d->DIOrelaxEnd = std::numeric_limits<Real>::infinity();
            // Each instance owns DIOnumStates consecutive slots starting at GENstate; the running
            // total tells the next device where to begin. If it is 40 here, this diode starts at
            // 40 and the next one at 40 + DIOnumStates.
            d->GENstate = *numStates;
            *numStates += DIOnumStates;
        }
    }
}

// Derives the values at each instance's temperature from the nominal model values, which apart
// from the clamps below stay as given. Models or instances at a refused temperature are skipped,
// and their derived values stay unchanged.
void DIOtemp(sGENmodel* models, sCKTcircuit* ckt) {
    DIOchanged();
    for (auto* m = static_cast<sDIOmodel*>(models); m;
         m = static_cast<sDIOmodel*>(m->GENnextModel)) {
        if (!m->given(DIO_MOD_TNOM)) m->DIOtnom = ckt->CKTnomTemp;
        if (DEVrefuseNominalAbsoluteZero("Diode", m->GENmodName, m->DIOtnom)) continue;
        if (m->DIOeg < 0.1) {
            QuietSpiceLog("%s: Activation energy, Eg=%g, too small, limited to 0.1\n",
                          m->GENmodName, double(m->DIOeg));
            m->DIOeg = 0.1;
        }
        // Must come before xfc: at fc=1 the logarithm of 1 - fc would be infinite, while the limit
        // leaves log(0.05) at worst.
        if (m->DIOfc > 0.95) {
            SpiceLog("%s: coefficient Fc too large, limited to 0.95\n", m->GENmodName);
            m->DIOfc = 0.95;
        }
        // The sidewall's coefficient (fc's value unless given) is held to the same bound: at
        // 1 or more its depletion charge has no real value.
        if (m->DIOfcs > 0.95) m->DIOfcs = 0.95;
        m->DIOgcond = (m->given(DIO_MOD_RS) && m->DIOrs != 0.0) ? 1.0 / m->DIOrs : 0.0;
        const Real tnom = m->DIOtnom;
        const Real xfc = std::log(1.0 - m->DIOfc);
        const Real fact1 = tnom / kRefTemp;
        const Real pbfact1 = PbFactor(tnom);
        const Real N = m->DIOnEmit, mj = m->DIOmj;

        for (auto* d = static_cast<sDIOinstance*>(m->GENinstances); d;
             d = static_cast<sDIOinstance*>(d->GENnextInstance)) {
            if (d->DIOm == 0.0) continue;
            const Real mult = d->DIOm;
            // A parallel resistor's conductance grows with area and multiplicity: m=2, area=3 and
            // rpar=600 give 6/600 = 0.01. A value of 0 means no resistor, not a short.
            d->DIOgpar = ((d->DIOflags & DIO_RPAR_GIVEN) && d->DIOrpar != 0.0)
                             ? mult * d->DIOarea / d->DIOrpar
                             : 0.0;
            // The instance's own temperature comes first, then the model's absolute one plus its
            // local offset, then the circuit's plus the global offset: 300.15 with an offset of 10
            // gives 310.15. Since no flag is set here, a changed circuit temperature is picked up
            // by the next call.
            if (!(d->DIOflags & DIO_TEMP_GIVEN)) {
                if (m->given(DIO_MOD_TABS))
                    d->DIOtemp = m->DIOtabs + m->DIOtrelLocal;
                else
                    d->DIOtemp = ckt->CKTtemp + m->DIOtrelGlobal;
            }
            const Real T = d->DIOtemp;
            if (DEVrefuseAbsoluteZero(d->GENname, T, "diode", m->GENmodName)) continue;
            const Real vt = kKoverQ * T;
            const Real fact2 = T / kRefTemp;
            const Real pbfact = PbFactor(T);

            // The potential is first taken from tnom back to the reference temperature and then
            // forward to T. With T equal to tnom the two steps cancel, and both vj and cjo come
            // out unchanged.
            const Real pbo = (m->DIOvj - pbfact1) / fact1;
            d->DIOcjoT = m->DIOcjo / (1.0 + mj * (4e-4 * (tnom - kRefTemp) - (m->DIOvj - pbo) / pbo));
            d->DIOvjT = fact2 * pbo + pbfact;
            // At high temperature the potential shrinks and could reach zero or less. It is held
            // at 1% of vj, 0.007 for vj=0.7, and the capacitance below must use the limited value,
            // so the order matters.
            if (d->DIOvjT < 0.01 * m->DIOvj) {
                QuietSpiceLog("%s: Temperature adjusted diode Vj too small.\n", Cap(d->GENname));
                d->DIOvjT = 0.01 * m->DIOvj;
            }
            d->DIOcjoT *= 1.0 + mj * (4e-4 * (T - kRefTemp) - (d->DIOvjT - pbo) / pbo);

            const Real r = T / tnom;
            // At T equal to tnom both terms vanish and is is unchanged. For n=1, eg=1.11 and
            // xti=3, going from 300 K to 330 K gives an exponent of about 3.90 + 0.29, so the
            // current rises about 66 times. The result is per unit area: neither area nor
            // multiplicity is included.
            d->DIOisT = m->DIOis * std::exp((r - 1.0) * m->DIOeg / (N * vt) +
                                            (m->DIOxti / N) * std::log(r));
            d->DIOisrT = m->DIOisr * std::exp((r - 1.0) * m->DIOeg / (m->DIOnr * vt) +
                                              (m->DIOxti / m->DIOnr) * std::log(r));
            // The leakage current is modelled as a linear conductance that carries it at the
            // breakdown voltage: 1e-6 A at bv=100 gives 1e-8 for unit area and multiplicity. A
            // missing or zero bv gives none, which also avoids the division.
            d->DIOgleak = (m->DIOleakage != 0.0 && m->given(DIO_MOD_BV) && m->DIObv != 0.0)
                              ? m->DIOleakage * d->DIOarea * mult / m->DIObv
                              : 0.0;
            // The normalized depletion charge at fc times the potential; mj=0.5 and fc=0.5 give
            // 0.586. Near mj=1 the quotient becomes 0/0, so its limit -log(1 - fc) is used.
            const Real f1 = std::fabs(1.0 - mj) > 1e-5
                                ? (1.0 - std::exp((1.0 - mj) * xfc)) / (1.0 - mj)
                                : -xfc;
            d->DIOf1T = f1 * d->DIOvjT;
            d->DIOdepV = m->DIOfc * d->DIOvjT;

            // A zero saturation current would be a divisor inside the logarithm, so a fixed 1.0 is
            // used for it.
            d->DIOvcrit = d->DIOisT != 0.0
                              ? N * vt * std::log(N * vt / (d->DIOisT * ckt->CKTzcrit))
                              : Real(1.0);
            if (N < 1.0) d->DIOvcrit *= std::sqrt(N);
            d->DIOibvl = m->DIOibvl;
            // The same guard for the low-level breakdown current: zero means the effect is absent.
            d->DIOvcritBv = d->DIOibvl != 0.0
                                ? m->DIOnbv * vt *
                                      std::log(m->DIOnbv * vt / (ckt->CKTzcrit * d->DIOibvl))
                                : 0.0;

            const Real dT = T - tnom;
            // Quadratic in the distance from tnom: bv=100 and tbv1=1e-3 at 50 degrees above give
            // 105. The resistances use the same form, the knee current only the linear term.
            d->DIObvT = m->DIObv * (1.0 + m->DIOtbv1 * dT + m->DIOtbv2 * dT * dT);
            d->DIOikfT = m->DIOikf * (1.0 + m->DIOtikf * dT);
            const Real rsT = 1.0 + m->DIOtrs1 * dT + m->DIOtrs2 * dT * dT;
            const Real gs = m->DIOrs != 0.0 ? 1.0 / (m->DIOrs * rsT) : 0.0;
            d->DIOareaM = d->DIOarea * mult;
            // Area and multiplicity lower the resistance and n series junctions raise it: rs=0.5,
            // area=2, m=3 and n=2 give 6*2/2 = 6 at tnom. Zero means no resistor, and
            // DIOcplxCurrent chooses its path by that.
            d->DIOgspr = d->DIOareaM * gs / d->DIOn;
            d->DIOvte = N * vt;
            d->DIOvteBv = m->DIOnbv * vt;
            d->DIOinvVt = 1.0 / (N * vt);
            d->DIOinvVtr = 1.0 / (m->DIOnr * vt);
            d->DIOinvVtBv = 1.0 / (m->DIOnbv * vt);
            d->DIOinvVtBvl = 1.0 / (m->DIOnbvl * vt);
            d->DIOibvlShift = d->DIOibvl * std::exp(-d->DIObvT / (m->DIOnbvl * vt));

            // The knee: where the forward conductance per unit reaches gmax.
            d->DIOvKnee = d->DIOgKnee = d->DIOiKnee = 0.0;
            // Without recombination current or a finite knee current no search is made, and all
            // three knee values stay zero.
            if (m->DIOisr > 0.0 || (m->DIOikf > 0.0 && m->DIOikf < kInf)) {
                const Real gmax = ckt->CKTgmax;
                Real v = 0.01, g = 0.0, prev = 0.0;
                int steps = 0;
                // Coarse search in steps of 10% from 0.01 V. The test at the top runs one pass
                // late, so when the loop breaks DIOvKnee holds the first voltage that reached gmax
                // and prev the one before it, which brackets the crossing.
                do {
                    if (g >= gmax) break;
                    prev = d->DIOvKnee;
                    steps++;
                    d->DIOvKnee = v;
                    g = d->DIOgKnee = RecombinationCurrentGfwd(ckt, m, d, v, &d->DIOiKnee);
                    v *= 1.1;
                } while (v < 100.0);
                // With fewer than three evaluations the limit was reached almost at zero volts, so
                // the result is treated as no knee.
                if (steps < 3) {
                    d->DIOvKnee = d->DIOgKnee = d->DIOiKnee = 0.0;
                } else {
                    d->DIOvKnee = prev;
                    g = d->DIOgKnee = RecombinationCurrentGfwd(ckt, m, d, prev, &d->DIOiKnee);
                    Real last = d->DIOvKnee;
                    // Fine search from the lower end of the bracket in steps of 0.01%; last trails
                    // one step behind DIOvKnee, so together they bracket the crossing closely.
                    for (v = prev; v < 10.0 && g < gmax; v *= 1.0001) {
                        last = d->DIOvKnee;
                        d->DIOvKnee = v;
                        g = d->DIOgKnee = RecombinationCurrentGfwd(ckt, m, d, v, &d->DIOiKnee);
                    }
                    // Linear interpolation between the last two points: conductances of 90 at 0.8
                    // V and 110 at 0.80008 V with gmax=100 give 0.80004 V. With equal points the
                    // slope would be 0/0, hence the test. The final evaluation keeps the stored
                    // current and conductance consistent with the new voltage.
                    if (last != d->DIOvKnee) {
                        Real i2;
                        const Real g2 = RecombinationCurrentGfwd(ckt, m, d, last, &i2);
                        d->DIOvKnee = (last - d->DIOvKnee) * (gmax - d->DIOgKnee) /
                                          (g2 - d->DIOgKnee) +
                                      d->DIOvKnee;
                        d->DIOgKnee =
                            RecombinationCurrentGfwd(ckt, m, d, d->DIOvKnee, &d->DIOiKnee);
                    }
                }
            }

            // The sidewall junction.
            const Real vts = m->DIOns * vt;
            const Real perim = d->DIOperim;
            // Unlike DIOisT, this already includes the perimeter and the multiplicity, so users of
            // it must not scale it again. The same holds for DIOcjswT.
            d->DIOiswT = m->DIOisw * mult * perim *
                         std::exp((r - 1.0) * m->DIOeg / vts + (m->DIOxti / m->DIOns) * std::log(r));
            d->DIOvcritSw = d->DIOiswT != 0.0
                                ? vts * std::log(vts / (d->DIOiswT * ckt->CKTzcrit))
                                : 0.0;
            d->DIOgsw = m->DIOrsw != 0.0 ? perim * mult / (d->DIOn * m->DIOrsw * rsT) : 0.0;
            const Real mjsw = m->DIOmjsw;
            // The same route over the reference temperature as for the main junction, with the
            // sidewall's own potential and grading.
            const Real pbosw = (m->DIOvjsw - pbfact1) / fact1;
            const Real c0 = mult * perim * m->DIOcjsw /
                            (1.0 + mjsw * (4e-4 * (tnom - kRefTemp) - (m->DIOvjsw - pbosw) / pbosw));
            // The same 1% floor as for the main junction, but without a message; the capacitance
            // below uses the limited value.
            d->DIOvjswT = std::max(Real(0.01) * m->DIOvjsw, pbfact + fact2 * pbosw);
            d->DIOcjswT = c0 * (1.0 + mjsw * (4e-4 * (T - kRefTemp) - (d->DIOvjswT - pbosw) / pbosw));
            // Both sidewall values NotePlain reads have just been written, so the flag is made
            // again here.
            NotePlain(d);
            // The sidewall's charge factor, with the logarithm as its limit near mjsw=1. The 0.95
            // bound on fcs keeps the base of the power and the logarithm's argument positive.
            d->DIOf1swT = std::fabs(1.0 - mjsw) >= 1e-5
                              ? d->DIOvjswT * (1.0 - std::pow(1.0 - m->DIOfcs, 1.0 - mjsw)) /
                                    (1.0 - mjsw)
                              : -d->DIOvjswT * std::log(1.0 - m->DIOfcs);
        }
        // Constants for the linear continuation of the depletion capacitance above fc times the
        // potential: fc=0.5 and mj=0.5 give f2=0.354 and f3=0.25. They depend on the model alone,
        // so one computation serves all its instances; the sidewall pair follows the same
        // formulas.
        m->DIOf2 = std::exp((1.0 + mj) * xfc);
        m->DIOf3 = 1.0 - m->DIOfc * (1.0 + mj);
        m->DIOf2sw = std::pow(1.0 - m->DIOfcs, 1.0 + m->DIOmjsw);
        m->DIOf3sw = 1.0 - (1.0 + m->DIOmjsw) * m->DIOfcs;
    }
}

}  // namespace SPICE_NS

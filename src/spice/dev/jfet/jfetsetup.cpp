// JFET setup (defaults, internal nodes, states, matrix elements) and temperature (threshold,
// transconductance, saturation currents, junction potential and capacitances, critical
// voltages).
#include "spice/precision.h"

#include "spice/dev/jfet/jfetdefs.h"
#include "spice/dev/devsup/devcheck.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/settings.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>
#include <limits>

namespace SPICE_NS {

namespace {

// Setup has to run before the temperature pass: it fills every parameter left open, stops on
// values the later formulas cannot take, and gives each instance its internal nodes, state slots
// and matrix pointers. The temperature pass then works from those filled parameters, model by
// model and then instance by instance. It carries nominal values first to the reference
// temperature and from there to the instance's own. Adjusted values go into separate instance
// fields, so the pass can be repeated at another temperature without errors building up. The
// infinity below stands in as the critical voltage of a junction that has no saturation current.
constexpr Real kInf = std::numeric_limits<Real>::infinity();

// Writes through the member pointer only when the bit is clear, so an explicit zero survives. The
// bit stays clear afterwards, which lets JFETtemp still tell a given tnom or betatce from a filled
// one.
void Default(sJFETmodel* m, uint32_t bit, Real sJFETmodel::*field, Real value) {
    if (!m->given(bit)) m->*field = value;
}

// Values that would put NaN into the matrix stop the run with the model's name.
void CheckModel(const sJFETmodel* m) {
    // Passing a null pointer to %s is undefined, so a nameless model prints as empty.
    const char* name = m->GENmodName ? m->GENmodName : "";
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(m->JFETgatePot > 0.0))
        SpiceError("JFET model %s: gate junction potential pb=%g must be positive", name,
                   double(m->JFETgatePot));
    // Zero is allowed and means that the junction current is absent; JFETtemp then sets the
    // critical voltage to infinity.
    if (m->JFETgateSatCur < 0.0 || m->JFETisr < 0.0)
        SpiceError("JFET model %s: saturation currents is and isr must not be negative", name);
    // Both coefficients divide the exponents of the saturation currents in JFETtemp.
    if (!(m->JFETn > 0.0) || !(m->JFETnr > 0.0))
        SpiceError("JFET model %s: emission coefficients n and nr must be positive", name);
    // pb - vto is the denominator of JFETbFac. With b = 1 that division is not made, so equal
    // values do no harm then.
    if (m->JFETb != 1.0 && m->JFETgatePot == m->JFETthreshold)
        SpiceError("JFET model %s: with b=%g, pb must differ from vto=%g", name,
                   double(m->JFETb), double(m->JFETthreshold));
}

}  // namespace

void JFETsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    for (auto* m = static_cast<sJFETmodel*>(models); m;
         m = static_cast<sJFETmodel*>(m->GENnextModel)) {
        // Leaves exactly 1 or -1, whatever the field held before.
        if (m->JFETtype != -1) m->JFETtype = 1;
        Default(m, JFET_MOD_VTO, &sJFETmodel::JFETthreshold, -2.0);
        Default(m, JFET_MOD_BETA, &sJFETmodel::JFETbeta, 1e-4);
        Default(m, JFET_MOD_LAMBDA, &sJFETmodel::JFETlModulation, 0.0);
        Default(m, JFET_MOD_RD, &sJFETmodel::JFETdrainResist, 0.0);
        Default(m, JFET_MOD_RS, &sJFETmodel::JFETsourceResist, 0.0);
        Default(m, JFET_MOD_CGS, &sJFETmodel::JFETcapGS, 0.0);
        Default(m, JFET_MOD_CGD, &sJFETmodel::JFETcapGD, 0.0);
        Default(m, JFET_MOD_PB, &sJFETmodel::JFETgatePot, 1.0);
        Default(m, JFET_MOD_IS, &sJFETmodel::JFETgateSatCur, 1e-14);
        Default(m, JFET_MOD_FC, &sJFETmodel::JFETdepletionCapCoeff, 0.5);
        Default(m, JFET_MOD_B, &sJFETmodel::JFETb, 1.0);
        Default(m, JFET_MOD_TRELLOCAL, &sJFETmodel::JFETtrelLocal, 0.0);
        Default(m, JFET_MOD_TRELGLOBAL, &sJFETmodel::JFETtrelGlobal, 0.0);
        Default(m, JFET_MOD_KF, &sJFETmodel::JFETfNcoef, 0.0);
        Default(m, JFET_MOD_AF, &sJFETmodel::JFETfNexp, 1.0);
        Default(m, JFET_MOD_BETATCE, &sJFETmodel::JFETbetaTce, 0.0);
        Default(m, JFET_MOD_VTOTC, &sJFETmodel::JFETvtoTc, 0.0);
        Default(m, JFET_MOD_N, &sJFETmodel::JFETn, 1.0);
        Default(m, JFET_MOD_ISR, &sJFETmodel::JFETisr, 0.0);
        Default(m, JFET_MOD_NR, &sJFETmodel::JFETnr, 2.0);
        Default(m, JFET_MOD_ALPHA, &sJFETmodel::JFETalpha, 0.0);
        Default(m, JFET_MOD_VK, &sJFETmodel::JFETvk, 0.0);
        Default(m, JFET_MOD_M, &sJFETmodel::JFETmj, 0.5);
        Default(m, JFET_MOD_XTI, &sJFETmodel::JFETxti, 3.0);
        Default(m, JFET_MOD_GDSNOI, &sJFETmodel::JFETgdsnoi, 1.0);
        if (!m->given(JFET_MOD_NLEV)) m->JFETnlev = 0;
        // Comes after the defaults so that it judges the values in effect, and before any of them
        // is used in a division.
        CheckModel(m);
        // Zero resistance gives conductance 0 instead of a division by zero; the terminal and its
        // internal node are then one node, so no series element is needed. A resistance of 50
        // gives 0.02.
        m->JFETdrainConduct = m->JFETdrainResist != 0.0 ? 1.0 / m->JFETdrainResist : 0.0;
        m->JFETsourceConduct = m->JFETsourceResist != 0.0 ? 1.0 / m->JFETsourceResist : 0.0;

        for (auto* j = static_cast<sJFETinstance*>(m->GENinstances); j;
             j = static_cast<sJFETinstance*>(j->GENnextInstance)) {
            if (!(j->JFETflags & JFET_AREA_GIVEN)) j->JFETarea = 1.0;
            if (!(j->JFETflags & JFET_M_GIVEN)) j->JFETm = 1.0;
            DEVrefuseNegativeScale(j->GENname, j->JFETarea, j->JFETm);
            const int d = j->drain(), g = j->gate(), s = j->source();
            AddFloatingNodeConnection(s, d);
            AddFloatingNode(g);
            // The instance owns JFETnumStates consecutive slots from this offset. With the running
            // total at 40 it starts at 40, and the next device starts at 40 + JFETnumStates.
            j->GENstate = *numStates;
            *numStates += JFETnumStates;
            // A node is made only when there is none yet or when the field still equals the
            // terminal from a setup with zero resistance. Running setup again therefore reuses the
            // internal node instead of adding another.
            if (m->JFETsourceResist != 0.0) {
                if (j->JFETsourcePrime == 0 || j->JFETsourcePrime == s)
                    j->JFETsourcePrime = CKTmkVolt(ckt, j->GENname, "source")->number;
            } else {
                // Without a resistance the internal node collapses onto the terminal, which also
                // drops an internal node from an earlier setup.
                j->JFETsourcePrime = s;
            }
            // Decided separately from the source side: rs = 10 with rd = 0 gives one internal
            // node.
            if (m->JFETdrainResist != 0.0) {
                if (j->JFETdrainPrime == 0 || j->JFETdrainPrime == d)
                    j->JFETdrainPrime = CKTmkVolt(ckt, j->GENname, "drain")->number;
            } else {
                j->JFETdrainPrime = d;
            }
            const int dp = j->JFETdrainPrime, sp = j->JFETsourcePrime;
            // The internal nodes must be settled before this point. When dp equals d, several of
            // these requests name the same row and column and yield the same element, so values
            // have to be added through the pointers, not assigned.
            j->JFETdrainDrainPrimePtr = spGetElement(matrix, d, dp);
            j->JFETgateDrainPrimePtr = spGetElement(matrix, g, dp);
            j->JFETgateSourcePrimePtr = spGetElement(matrix, g, sp);
            j->JFETsourceSourcePrimePtr = spGetElement(matrix, s, sp);
            j->JFETdrainPrimeDrainPtr = spGetElement(matrix, dp, d);
            j->JFETdrainPrimeGatePtr = spGetElement(matrix, dp, g);
            j->JFETdrainPrimeSourcePrimePtr = spGetElement(matrix, dp, sp);
            j->JFETsourcePrimeGatePtr = spGetElement(matrix, sp, g);
            j->JFETsourcePrimeSourcePtr = spGetElement(matrix, sp, s);
            j->JFETsourcePrimeDrainPrimePtr = spGetElement(matrix, sp, dp);
            j->JFETdrainDrainPtr = spGetElement(matrix, d, d);
            j->JFETgateGatePtr = spGetElement(matrix, g, g);
            j->JFETsourceSourcePtr = spGetElement(matrix, s, s);
            j->JFETdrainPrimeDrainPrimePtr = spGetElement(matrix, dp, dp);
            j->JFETsourcePrimeSourcePrimePtr = spGetElement(matrix, sp, sp);
        }
    }
}

// A refused model or instance is skipped with its earlier derived values left in place; the others
// are still computed.
void JFETtemp(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sJFETmodel*>(models); m;
         m = static_cast<sJFETmodel*>(m->GENnextModel)) {
        // The given bit is not set here, so a changed circuit nominal temperature is picked up on
        // the next call.
        if (!m->given(JFET_MOD_TNOM)) m->JFETtnom = ckt->CKTnomTemp;
        if (DEVrefuseNominalAbsoluteZero("JFET", m->GENmodName, m->JFETtnom)) continue;
        // Repeated from setup so that a resistance changed since then takes effect. The internal
        // nodes are not revisited here, so a change between zero and nonzero needs JFETsetup
        // again.
        m->JFETdrainConduct = m->JFETdrainResist != 0.0 ? 1.0 / m->JFETdrainResist : 0.0;
        m->JFETsourceConduct = m->JFETsourceResist != 0.0 ? 1.0 / m->JFETsourceResist : 0.0;
        // Keeps 1 - fc at 0.05 or more, since the logarithm below has no finite value at fc = 1.
        // The limited value is stored, so the message is not repeated on the next pass.
        if (m->JFETdepletionCapCoeff > 0.95) {
            SpiceLog("%s: Depletion cap. coefficient too large, limited to .95\n",
                     m->GENmodName);
            m->JFETdepletionCapCoeff = 0.95;
        }
        const Real fc = m->JFETdepletionCapCoeff, mj = m->JFETmj, pb = m->JFETgatePot;
        const Real xfc = std::log(1.0 - fc);
        m->JFETxfc = xfc;
        // This is (1 - fc)^(1 + mj) formed through the logarithm. With fc = 0.5 and mj = 0.5, f2
        // is 0.354 and f3 is 0.25.
        m->JFETf2 = std::exp((1.0 + mj) * xfc);
        m->JFETf3 = 1.0 - (1.0 + mj) * fc;
        // With pb = 1, vto = -2 and b = 0.4 this is 0.6 / 3 = 0.2. It uses the nominal threshold
        // and potential, not the instance's adjusted ones.
        m->JFETbFac = m->JFETb == 1.0 ? Real(0.0)
                                      : (1.0 - m->JFETb) / (pb - m->JFETthreshold);
        if (!m->GENinstances) continue;

        const Real tnom = m->JFETtnom;
        const Real egfet1 = EnergyGap(tnom);
        const Real arg1 = 1.1150877 / (kBoltz * 600.3) - egfet1 / (2.0 * kBoltz * tnom);
        const Real fact1 = tnom / kRefTemp;
        // Takes the potential from tnom back to the reference temperature; dividing by fact1 is
        // the counterpart of the multiplication by fact2 for each instance below.
        const Real pbo =
            (pb + 2.0 * kKoverQ * tnom * (1.5 * std::log(fact1) + kCharge * arg1)) / fact1;
        const Real gmaold = (pb - pbo) / pbo;
        // Takes the capacitance from tnom back to the reference temperature; cfact then carries it
        // on to the instance temperature.
        const Real cjfact = 1.0 / (1.0 + mj * (4e-4 * (tnom - kRefTemp) - gmaold));
        m->JFETpbo = pbo;
        m->JFETcjfact = cjfact;

        for (auto* j = static_cast<sJFETinstance*>(m->GENinstances); j;
             j = static_cast<sJFETinstance*>(j->GENnextInstance)) {
            // An instance temperature given by the user is left alone. Otherwise tabs wins over
            // the circuit temperature, and each has its own offset: a circuit at 300 with
            // trelGlobal = 10 gives 310.
            if (!(j->JFETflags & JFET_TEMP_GIVEN)) {
                if (m->given(JFET_MOD_TABS))
                    j->JFETtemp = m->JFETtabs + m->JFETtrelLocal;
                else
                    j->JFETtemp = ckt->CKTtemp + m->JFETtrelGlobal;
            }
            const Real T = j->JFETtemp;
            // Has to precede the divisions by vt and T below; only this instance is skipped.
            if (DEVrefuseAbsoluteZero(j->GENname, T, "JFET", m->GENmodName)) continue;
            j->JFETtThreshold = m->JFETthreshold + m->JFETvtoTc * (T - tnom);
            // An exponential law: betatce = -0.5 at 40 degrees above tnom gives 1.01^-20, or about
            // 0.82 of beta.
            j->JFETtBeta = m->given(JFET_MOD_BETATCE)
                               ? m->JFETbeta * std::pow(1.01, (T - tnom) * m->JFETbetaTce)
                               : m->JFETbeta;
            const Real vt = kKoverQ * T;
            const Real ratio = T / tnom;
            const Real n = m->JFETn, nr = m->JFETnr;
            // At T = tnom the ratio is 1, both factors become 1 and the current is unchanged. A
            // zero current stays zero at any temperature.
            j->JFETtSatCur = m->JFETgateSatCur * std::exp((ratio - 1.0) * 1.11 / (n * vt)) *
                             std::pow(ratio, m->JFETxti / n);
            // The setting keeps the recombination current at its nominal value while the main
            // saturation current is still adjusted.
            j->JFETtSatCurR = NoJFETtempAdjIsr
                                  ? m->JFETisr
                                  : m->JFETisr * std::exp((ratio - 1.0) * 1.11 / (nr * vt)) *
                                        std::pow(ratio, m->JFETxti / nr);
            const Real egfet = EnergyGap(T);
            const Real fact2 = T / kRefTemp;
            const Real pbT =
                fact2 * pbo -
                2.0 * n * vt *
                    (kCharge * (1.1150877 / (kBoltz * 600.3) - egfet / (2.0 * kBoltz * T)) +
                     1.5 * std::log(fact2));
            j->JFETtGatePot = pbT;
            const Real gmanew = (pbT - pbo) / pbo;
            const Real cfact = 1.0 + 0.5 * (4e-4 * (T - kRefTemp) - gmanew);
            j->JFETtCGS = m->JFETcapGS * cjfact * cfact;
            j->JFETtCGD = m->JFETcapGD * cjfact * cfact;
            j->JFETcorDepCap = fc * pbT;
            // The charge per unit of zero-bias capacitance from 0 up to fc * pbT. The general form
            // divides by 1 - mj, so close to mj = 1 its logarithmic limit is used. With pbT = 1
            // and fc = 0.5, mj = 0.5 gives 0.586 and mj = 1 gives 0.693.
            j->JFETf1 = std::fabs(1.0 - mj) > 1e-5
                            ? pbT * (1.0 - std::exp((1.0 - mj) * xfc)) / (1.0 - mj)
                            : pbT * (-xfc);
            const Real zcrit = ckt->CKTzcrit;
            // A zero current would divide by zero inside the logarithm. With infinity, no finite
            // junction voltage can exceed the critical one.
            j->JFETvcrit = j->JFETtSatCur > 0.0
                               ? n * vt * std::log(n * vt / (j->JFETtSatCur * zcrit))
                               : kInf;
            // Decided apart from JFETvcrit: with the default isr = 0 this one is infinite while
            // the main junction keeps a finite value.
            j->JFETvcritR = j->JFETtSatCurR > 0.0
                                ? nr * vt * std::log(nr * vt / (j->JFETtSatCurR * zcrit))
                                : kInf;
        }
    }
}

}  // namespace SPICE_NS

// VBIC setup (AC preparation, defaults, internal nodes, states, matrix elements), the
// temperature mapping, initial conditions and destroy.
#include "spice/precision.h"

#include "spice/dev/devsup/devdestroy.h"
#include "spice/dev/devsup/devext.h"
#include "spice/dev/devsup/devtemp.h"
#include "spice/dev/vbic/vbicdefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/sparse/spmatrix.h"

#include <cmath>

namespace SPICE_NS {

namespace {

// The model's own constants, apart from the other families' ones.
constexpr Real kVbicBoltz = 1.380662e-23;
constexpr Real kVbicCharge = 1.602189e-19;
// VBICtemp uses this ratio for the critical voltage alone. It differs from kVbicBoltz /
// kVbicCharge (about 8.617348e-05) in the seventh digit, so swapping one for the other shifts
// results slightly.
constexpr Real kVbicKoverQ = 8.6173423012127608e-05;

// The name of a model or instance for a message.
const char* NameOf(const char* name) { return name ? name : ""; }

}  // namespace

void VBICsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    const bool acRun =
        !(ckt->CKTflags & CKTF_NOACHACK) && NeedAChack(ckt->CKTanalysisCmd) != 0;
    for (auto* m = static_cast<sVBICmodel*>(models); m;
         m = static_cast<sVBICmodel*>(m->GENnextModel)) {
        // In an AC or noise run the extrinsic resistances the card left out become 1 mohm,
        // so that the complex terminal currents can be measured across them.
        if (acRun) {
            // Each member pointer travels with its parameter index, so that the value and its
            // given mark change together. The test is on the value: a resistance written as 0 is
            // replaced too. The substrate resistance rs is not in the list.
            for (auto [field, index] : {std::pair{&sVBICmodel::rcx, int(kVBIC_rcx)},
                                        std::pair{&sVBICmodel::rbx, int(kVBIC_rbx)},
                                        std::pair{&sVBICmodel::re, int(kVBIC_re)}}) {
                if (m->*field == 0.0) {
                    m->*field = 0.001;
                    // VBICtemp yields a conductance only for a parameter marked as given. Without
                    // the mark, 0.001 ohm would get an internal node but a conductance of 0
                    // instead of 1000 S.
                    m->SetGiven(index);
                }
            }
        }
        if (m->VBICtype != 1 && m->VBICtype != -1) m->VBICtype = 1;
        VBICdefaults(m);

        for (auto* q = static_cast<sVBICinstance*>(m->GENinstances); q;
             q = static_cast<sVBICinstance*>(q->GENnextInstance)) {
            const int c = q->GENnode[VBIC_C], b = q->GENnode[VBIC_B], e = q->GENnode[VBIC_E],
                      s = q->GENnode[VBIC_S];
            AddFloatingNodeConnection(b, c);
            AddFloatingNodeConnection(b, e);
            AddFloatingNodeConnection(e, c);
            if (!(q->VBICflags & VBIC_AREA_GIVEN)) q->VBICarea = 1.0;
            if (!(q->VBICflags & VBIC_M_GIVEN)) q->VBICm = 1.0;
            // Written as a negated comparison so that NaN is refused as well. An area of zero is
            // an error, while a multiplier of zero passes the next test.
            if (!(q->VBICarea > 0.0))
                SpiceError("%s: area=%g must be positive", Cap(q->GENname),
                           double(q->VBICarea));
            if (!(q->VBICm >= 0.0))
                SpiceError("%s: multiplier m=%g must not be negative", Cap(q->GENname),
                           double(q->VBICm));
            // The instance takes the running count as the start of its state block, then moves the
            // count past it, so blocks of successive instances never overlap.
            q->GENstate = *numStates;
            *numStates += kVBICnumStates;

            // A zero resistance makes the internal node the terminal itself, adding no unknown.
            // Otherwise a node is made only while the slot is still 0, so a repeated setup keeps
            // the node it already has. With rcx = 0 the CX slot equals c; with rcx = 0.001 it gets
            // a new "collector" node.
            auto node = [&](int& slot, Real r, int terminal, const char* suffix) {
                if (r == 0.0)
                    slot = terminal;
                else if (slot == 0)
                    slot = CKTmkVolt(ckt, q->GENname, suffix)->number;
            };
            node(q->GENnode[VBIC_CX], m->rcx, c, "collector");
            node(q->GENnode[VBIC_BX], m->rbx, b, "base");
            node(q->VBICeiNode, m->re, e, "emitter");
            node(q->VBICsiNode, m->rs, s, "substrate");
            q->GENnode[VBIC_CI] = CKTmkVolt(ckt, q->GENname, "collCI")->number;
            q->VBICbpNode = CKTmkVolt(ckt, q->GENname, "baseBP")->number;
            q->GENnode[VBIC_BI] = CKTmkVolt(ckt, q->GENname, "baseBI")->number;

            // Both loops need the final node numbers, so they must stay after the node assignments
            // above. The element pointers follow the order of kVBICelements, and code that indexes
            // VBICmatrixPtr depends on that order.
            for (int k = 0; k < kVBICnodes; k++) q->VBICnodes[k] = q->Node(k);
            for (int k = 0; k < kVBICnumElements; k++)
                q->VBICmatrixPtr[k] = spGetElement(matrix, q->Node(kVBICelements[k][0]),
                                                   q->Node(kVBICelements[k][1]));
        }
    }
}

void VBICtemp(sGENmodel* models, sCKTcircuit* ckt) {
    for (auto* m = static_cast<sVBICmodel*>(models); m;
         m = static_cast<sVBICmodel*>(m->GENnextModel)) {
        // The model keeps tnom in degrees Celsius while the circuit holds kelvin: 300.15 becomes
        // 27.
        if (!m->Given(kVBIC_tnom)) m->tnom = ckt->CKTnomTemp - 273.15;
        // Tnom is a divisor in rT below. A refused model is skipped whole, including the mapping
        // of its instances.
        if (DEVrefuseNominalAbsoluteZero("VBIC", m->GENmodName, m->tnom + 273.15)) continue;
        // A conductance of 0 stands for a resistance that is absent, which avoids dividing by
        // zero.
        auto conductance = [&](Real r, int index) {
            return m->Given(index) && r != 0.0 ? 1.0 / r : Real(0.0);
        };
        m->gRCX = conductance(m->rcx, kVBIC_rcx);
        m->gRBX = conductance(m->rbx, kVBIC_rbx);
        m->gRE = conductance(m->re, kVBIC_re);
        m->gRS = conductance(m->rs, kVBIC_rs);
        // These powers depend on model parameters alone, so they are computed once per model. With
        // fc = 0.5 and me = 0.5 the result is 0.5^-1.5, about 2.83. At fc = 1 the base would be
        // zero and the power infinite.
        m->fwdPowE = std::pow(1.0 - m->fc, -1.0 - m->me);
        m->fwdPowC = std::pow(1.0 - m->fc, -1.0 - m->mc);
        m->fwdPowS = std::pow(1.0 - m->fc, -1.0 - m->ms);
        // An emission coefficient that is not positive divides the junction voltages by
        // zero or turns the exponentials round: the run stops naming the model.
        const struct {
            const char* name;
            Real value;
        } emission[] = {{"nf", m->nf},   {"nr", m->nr},     {"nei", m->nei},
                        {"nen", m->nen}, {"nci", m->nci},   {"ncn", m->ncn},
                        {"nfp", m->nfp}, {"ncip", m->ncip}, {"ncnp", m->ncnp},
                        {"nbbe", m->vbbe > 0.0 ? m->nbbe : Real(1.0)}};
        // This runs before the instance loop because the saturation law takes the power 1/n. The
        // nbbe entry is replaced by 1.0 when vbbe is not positive, so an unused nbbe cannot stop
        // the run.
        for (const auto& e : emission)
            if (!(e.value > 0.0))
                SpiceError("VBIC model %s: emission coefficient %s=%g must be positive",
                           NameOf(m->GENmodName), e.name, double(e.value));

        for (auto* q = static_cast<sVBICinstance*>(m->GENinstances); q;
             q = static_cast<sVBICinstance*>(q->GENnextInstance)) {
            // The given flag stays clear, so each call picks up the circuit's current temperature
            // again.
            if (!(q->VBICflags & VBIC_TEMP_GIVEN)) q->VBICtemp = ckt->CKTtemp;
            // T is in kelvin and includes the model's dtemp; VBICdevTemp below is the same
            // temperature in Celsius. An instance at 300.15 K with dtemp = 10 gives T = 310.15 and
            // VBICdevTemp = 37.
            const Real T = (273.15 + (q->VBICtemp - 273.15)) + m->dtemp;
            const Real Tnom = m->tnom + 273.15;
            const Real rT = T / Tnom, dT = T - Tnom;
            const Real vtv = T * kVbicBoltz / kVbicCharge;
            q->VBICdevTemp = (q->VBICtemp - 273.15) + m->dtemp;

            // Saturation-current law.
            auto sat = [&](Real x, Real ea, Real n) {
                // This is a factor, not a current: at T = Tnom, rT is 1 and the result is exactly
                // 1, leaving the nominal current unchanged.
                return std::pow(std::pow(rT, x) * std::exp(-ea * (1.0 - rT) / vtv), 1.0 / n);
            };
            // Junction potential law.
            auto potential = [&](Real p, Real ea) {
                // vtv / rT is the thermal voltage at Tnom. A p that is not positive makes the
                // logarithm's argument zero or negative; the result is then not finite and the
                // check at the end of the loop catches it.
                const Real psiio = 2.0 * (vtv / rT) *
                                   std::log(std::exp(0.5 * p * rT / vtv) -
                                            std::exp(-0.5 * p * rT / vtv));
                const Real psiin = psiio * rT - 3.0 * vtv * std::log(rT) - ea * (rT - 1.0);
                // The added term undoes the transformation of psiio, so at rT = 1 the function
                // returns p. It also keeps the potential from going negative when psiin does,
                // which the capacitance ratios below rely on.
                return psiin +
                       2.0 * vtv *
                           std::log(0.5 * (1.0 + std::sqrt(1.0 + 4.0 * std::exp(-psiin / vtv))));
            };
            q->tRCX = m->rcx * std::pow(rT, m->xrcx);
            q->tRCI = m->rci * std::pow(rT, m->xrci);
            q->tVO = m->vo * std::pow(rT, m->xvo);
            q->tGAMM = m->gamm * std::pow(rT, m->xis) * std::exp(-m->ea * (1.0 - rT) / vtv);
            q->tRBX = m->rbx * std::pow(rT, m->xrbx);
            q->tRBI = m->rbi * std::pow(rT, m->xrbi);
            q->tRE = m->re * std::pow(rT, m->xre);
            q->tRS = m->rs * std::pow(rT, m->xrs);
            q->tRBP = m->rbp * std::pow(rT, m->xrbp);
            q->tIS = m->is * sat(m->xis, m->ea, m->nf);
            q->tNF = m->nf * (1.0 + m->tnf * dT);
            q->tNR = m->nr * (1.0 + m->tnf * dT);
            q->tPE = potential(m->pe, m->eaie);
            q->tCJE = m->cje * std::pow(m->pe / q->tPE, m->me);
            q->tPC = potential(m->pc, m->eaic);
            q->tCJC = m->cjc * std::pow(m->pc / q->tPC, m->mc);
            // CJEP follows the potential and exponent of CJC, and CJCP those of the substrate
            // junction, so tPC and tPS must be ready before the capacitances that divide by them.
            q->tCJEP = m->cjep * std::pow(m->pc / q->tPC, m->mc);
            q->tPS = potential(m->ps, m->eais);
            q->tCJCP = m->cjcp * std::pow(m->ps / q->tPS, m->ms);
            q->tIBEI = m->ibei * sat(m->xii, m->eaie, m->nei);
            q->tIBEN = m->iben * sat(m->xin, m->eane, m->nen);
            q->tIBCI = m->ibci * sat(m->xii, m->eaic, m->nci);
            q->tIBCN = m->ibcn * sat(m->xin, m->eanc, m->ncn);
            q->tAVC2 = m->avc2 * (1.0 + m->tavc * dT);
            q->tISP = m->isp * sat(m->xis, m->eap, m->nfp);
            // IBEIP and IBENP share activation energies and emission coefficients with IBCI and
            // IBCN. A change to nci or ncn therefore moves both pairs.
            q->tIBEIP = m->ibeip * sat(m->xii, m->eaic, m->nci);
            q->tIBENP = m->ibenp * sat(m->xin, m->eanc, m->ncn);
            q->tIBCIP = m->ibcip * sat(m->xii, m->eais, m->ncip);
            q->tIBCNP = m->ibcnp * sat(m->xin, m->eans, m->ncnp);
            q->tIKF = m->ikf * std::pow(rT, m->xikf);
            q->tISRR = m->isrr * sat(m->xisr, m->dear, m->nr);
            q->tVBBE = m->vbbe * (1.0 + m->tvbbe1 * dT + m->tvbbe2 * dT * dT);
            q->tNBBE = m->nbbe * (1.0 + m->tnbbe * dT);

            VBICfix(m, q);

            const Real vt = q->VBICtemp * kVbicKoverQ;
            // Area and multiplier scale the saturation current inside the logarithm. Near 300 K,
            // where vt is about 0.0259 V, doubling the multiplier lowers the critical voltage by
            // vt ln 2, about 0.018 V.
            q->VBICvcrit = vt * std::log(vt / (ckt->CKTzcrit * m->is * q->VBICarea * q->VBICm));

            // A parameter the mapping cannot take (an emission coefficient or a junction
            // potential that is not positive, say) would put NaN into the matrix: the run
            // stops naming the model.
            const Real mapped[] = {
                q->tRCX,  q->tRCI,  q->tVO,    q->tGAMM,  q->tRBX,   q->tRBI,   q->tRE,
                q->tRS,   q->tRBP,  q->tIS,    q->tNF,    q->tNR,    q->tCJE,   q->tPE,
                q->tCJC,  q->tCJEP, q->tPC,    q->tCJCP,  q->tPS,    q->tIBEI,  q->tIBEN,
                q->tIBCI, q->tIBCN, q->tAVC2,  q->tISP,   q->tIBEIP, q->tIBENP, q->tIBCIP,
                q->tIBCNP, q->tIKF, q->tISRR,  q->tVBBE,  q->tNBBE};
            // tNBBE matters only while tVBBE is positive. The values are gathered after VBICfix,
            // so the test sees what that call leaves behind.
            bool valid = q->tNF > 0.0 && q->tNR > 0.0 && (q->tVBBE <= 0.0 || q->tNBBE > 0.0);
            for (Real value : mapped) valid = valid && std::isfinite(value);
            if (!valid)
                SpiceError("VBIC model %s: the parameters give no valid value at %g "
                           "degrees for instance %s",
                           NameOf(m->GENmodName), double(q->VBICdevTemp), NameOf(q->GENname));
        }
    }
}

// Fills the initial voltages the card did not give from the solution in CKTrhs, taken at the
// external terminals. With c = 5, b = 0.7 and e = 0 it stores VBE = 0.7 and VCE = 5. The given
// flags stay clear, so a later call overwrites these values.
void VBICgetic(sGENmodel* models, sCKTcircuit* ckt) {
    const Real* x = ckt->CKTrhs;
    for (sGENmodel* m = models; m; m = m->GENnextModel)
        for (sGENinstance* gi = m->GENinstances; gi; gi = gi->GENnextInstance) {
            auto* q = static_cast<sVBICinstance*>(gi);
            const int c = q->GENnode[VBIC_C], b = q->GENnode[VBIC_B], e = q->GENnode[VBIC_E];
            if (!(q->VBICflags & VBIC_ICVBE_GIVEN)) q->VBICicVBE = x[b] - x[e];
            if (!(q->VBICflags & VBIC_ICVCE_GIVEN)) q->VBICicVCE = x[c] - x[e];
        }
}

void VBICdestroy(sGENmodel** models) { DEVdestroyModels(models, 4); }

}  // namespace SPICE_NS

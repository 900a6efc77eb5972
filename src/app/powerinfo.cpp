/*
 * Copies the simulator's power results into the components of a schematic, matching them by
 * netlist name. FromPort reduces each leg's record to a sBranchStatistic, kept in an array that
 * the component holds and the next call frees. The values are copied because the simulator's own
 * results are destroyed before returning.
 */
#include "app/powerinfo.h"

#include <cstdlib>

#include "schematic/netinfo.h"
#include "schematic/netlist.h"
#include "spice/fte/power.h"

namespace {

// The leg statistics the reports read: rms current, the two current extremes, the voltage.
sBranchStatistic FromPort(const normal::sPwrCalcPort& p) {
    sBranchStatistic s;
    s.rms = double(p.current[2]);
    s.minCurrent = double(p.current[3]);
    s.maxCurrent = double(p.current[4]);
    s.voltage = double(p.voltage[0]);
    return s;
}

}  // namespace

bool WritePowerInfoToSchematic(sSchematic* sch) {
    bool ok = true;
    for (uint32_t i = 0; sch && ok && i < sch->nComps; ++i) {
        sComp& c = sch->comp[i];
        std::free(c.pwrLegInfo);
        c.pwrLegInfo = nullptr;
        const sSymbol* sym = ComponentSymbol(&c);
        if (!sym || !sym->nPins || SymbolIsAJumper(&c)) continue;
        const char* name = NetlistName(&c);
        if (name[0] == 'X' || name[0] == 'x') ++name;
        sch->powerPeriod = normal::PwrCalcResultsPeriod;
        int legs = 0;
        const int result = normal::LookUpPowerCalcResult(name, &c.diss, &c.dE, &legs);
        c.nPwrLegs = 0;
        if (result >= 0) {
            // Room for at least one leg is requested, since calloc with a count of 0 may return
            // null.
            c.pwrLegInfo = static_cast<sBranchStatistic*>(
                std::calloc(size_t(legs > 0 ? legs : 1), sizeof(sBranchStatistic)));
            for (int leg = 0; leg < legs; ++leg) {
                const normal::sPwrCalcPort* port = normal::LookUpPowerCalcBranchResult(result, leg);
                if (!port) {
                    ok = false;
                    break;
                }
                c.pwrLegInfo[leg] = FromPort(*port);
            }
            // With three legs and the second missing, entry 0 is already filled but the count
            // stays 0.
            c.nPwrLegs = ok ? legs : 0;
        } else if (!CompIsShortedOut(&c)) {
            ok = false;
        }
        // Runs for a failing component too, because ok is tested only at the loop head.
        normal::LookUpDeviceRatingIssues(name, &c.ratingIssues);
    }
    normal::DestroyPowerCalcResults();
    return ok;
}

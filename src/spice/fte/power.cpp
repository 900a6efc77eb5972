// The power report: per-point integration over the measurement windows, the result table and
// the device-rating issues.
#include "spice/precision.h"

#include "spice/fte/power.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/devfamily.h"
#include "spice/fte/outplot.h"
#include "spice/shared/log/spiceerror.h"

namespace SPICE_NS {


namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The infinite limits make the first value accumulated replace both minimum and maximum, whatever
// its sign.
void ResetStats(sPwrCalcStats& s) {
    s.integral = s.absIntegral = s.sqIntegral = 0.0;
    s.minimum = kInf;
    s.maximum = -kInf;
}

// Clears the statistics of the chosen windows only. The previous current and voltage stay, because
// both windows share them.
void ResetPort(sPwrCalcPort& p, unsigned which) {
    if (which & kPwrBurst) {
        ResetStats(p.burstCurrent);
        ResetStats(p.burstVoltage);
    }
    if (which & kPwrContinuous) {
        ResetStats(p.continuousCurrent);
        ResetStats(p.continuousVoltage);
    }
}

// m stands for the whole interval, so minimum and maximum are taken over interval means and not
// over the raw points. An interval of length 0 adds nothing to the integrals but still counts for
// the two limits.
void Accumulate(sPwrCalcStats& s, double m, double dt) {
    s.integral += m * dt;
    s.absIntegral += std::fabs(m) * dt;
    s.sqIntegral += m * m * dt;
    if (m < s.minimum) s.minimum = m;
    if (m > s.maximum) s.maximum = m;
}

// Integrates one interval of a port given its present current and voltage.
// One interval of a port: dtBurst and dtContn are its lengths inside the two windows.
void StepPort(sPwrCalcPort& p, double c, double v, double dtBurst, double dtContn, bool burst,
              bool contn) {
    // The mean of the end values represents the interval: going from 1 to 3 over a length of 2
    // gives mean 2, which adds 4 to the integral and 8 to the square integral.
    const double mc = (p.prevCurrent + c) / 2.0;
    if (burst) Accumulate(p.burstCurrent, mc, dtBurst);
    if (contn) Accumulate(p.continuousCurrent, mc, dtContn);
    // The previous value moves on even when neither window is active, so that the next interval
    // always starts from the point before it.
    p.prevCurrent = c;
    const double mv = (p.prevVoltage + v) / 2.0;
    if (burst) Accumulate(p.burstVoltage, mv, dtBurst);
    if (contn) Accumulate(p.continuousVoltage, mv, dtContn);
    p.prevVoltage = v;
}

// The time point at which each window (burst, continuous) was last opened, while the point
// is being written: the interval that ends there lies before the window's start.
struct WindowOpening {
    bool pending = false;
    double time = 0.0;
};
// Index 0 is the burst window, index 1 the continuous one. InitializePwrCalcReq sets a mark and
// the next UpdatePwrCalcReq uses it up.
WindowOpening openedAt[2];

void ForgetOpenings() { openedAt[0] = openedAt[1] = WindowOpening{}; }

// The length of the interval ending at the present point that lies inside window w.
double InsideWindow(int w, const sCKTcircuit* ckt, double dt) {
    const WindowOpening& o = openedAt[w];
    // Exact comparison works because both sides are the same CKTtime rounded to double. If the
    // time has moved on since the opening, the interval lies inside the window and counts in full.
    return o.pending && o.time == double(ckt->CKTtime) ? 0.0 : dt;
}

// The output order is average, mean absolute value, RMS, minimum, maximum. T must not be 0;
// EndPwrCalcReq returns before getting here in that case.
void Finish(double* out, const sPwrCalcStats& s, double T) {
    out[0] = s.integral / T;
    out[1] = s.absIntegral / T;
    out[2] = std::sqrt(s.sqIntegral / T);
    out[3] = s.minimum;
    out[4] = s.maximum;
}

// A port has one set of output arrays for both windows, so finishing one window overwrites the
// results of the other.
void FinishPort(sPwrCalcPort& p, bool burst, double T) {
    Finish(p.current, burst ? p.burstCurrent : p.continuousCurrent, T);
    Finish(p.voltage, burst ? p.burstVoltage : p.continuousVoltage, T);
}

// Calls f for every instance of every device type present. Empty slots in DEVices are skipped, and
// a null circuit yields no calls.
template <typename F>
void ForEachInstance(sCKTcircuit* ckt, F f) {
    if (!ckt) return;
    for (int t = 0; t < DEVmaxnum; t++) {
        const sDeviceInfo* info = DEVices[t];
        if (!info) continue;
        DEVforEach(ckt->CKThead[t], [&](sGENinstance* i) { f(*info, i); });
    }
}

double PinVoltage(sCKTcircuit* ckt, const sSubCircuitPinInfo* pin) {
    return ckt && ckt->CKTrhsOld && pin->node > 0 ? double(ckt->CKTrhsOld[pin->node]) : 0.0;
}

// Visits the subcircuit pins through the plot's data descriptors: only port currents that have an
// equation index and a pin take part. A null plot yields no calls.
template <typename F>
void ForEachPin(sRunDesc* plot, F f) {
    for (int i = 0; plot && i < plot->numData; i++) {
        sDataDesc* dd = &plot->data[i];
        if ((dd->flags & DD_PORTCURRENT) && dd->eqIndex != -1 && dd->pin) f(*dd->pin);
    }
}

bool NameEq(const char* a, const char* b) { return cieq(a ? a : "", b ? b : ""); }

// Growing the table may move it, so the returned reference holds only until the next entry is
// added. The new element is cleared explicitly, which leaves instance and branches null and the
// results 0.
sPwrCalcResult& NewEntry(const char* name) {
    PwrCalcResults = static_cast<sPwrCalcResult*>(
        trealloc(PwrCalcResults, sizeof(sPwrCalcResult) * size_t(NpwrCalcResults + 1)));
    sPwrCalcResult& e = PwrCalcResults[NpwrCalcResults++];
    std::memset(&e, 0, sizeof e);
    e.name = copy(name ? name : "");
    return e;
}

}  // namespace

// The block is allocated once and then kept, so pointers to its ports, such as those in the result
// table, stay valid while the instance keeps it.
sPwrCalcInst& PwrCalcOf(sGENinstance* inst) {
    if (!inst->GENpwr) inst->GENpwr = static_cast<sPwrCalcInst*>(tmalloc(sizeof(sPwrCalcInst)));
    return *inst->GENpwr;
}

void AddPwrCalcDeviceEntry(const char* name) { NewEntry(name); }

void AddPwrCalcSubcktEntry(const char* name, int pinCount, sPwrCalcPort* const* pins) {
    sPwrCalcResult& e = NewEntry(name);
    if (pinCount <= 0) return;
    e.branchCount = pinCount;
    e.branches = static_cast<sPwrCalcPort**>(tmalloc(sizeof(sPwrCalcPort*) * size_t(pinCount)));
    // These are borrowed pointers to live statistics. EndPwrCalcReq later replaces them with
    // copies that the table owns.
    for (int k = 0; k < pinCount; k++) e.branches[k] = pins ? pins[k] : nullptr;
}

void FillPwrCalcResults(sRunDesc* plot) {
    // A table that already has entries is left alone, so this has to run before subcircuit entries
    // are added, or the devices would be missing.
    if (NpwrCalcResults || !plot || !plot->circuit) return;
    ForEachInstance(plot->circuit, [](const sDeviceInfo&, sGENinstance* i) {
        if (i->GENname && !std::strchr(i->GENname, ':')) AddPwrCalcDeviceEntry(i->GENname);
    });
}

// Opens one or both windows at the present point: clears their durations and sums, and samples the
// starting energy, currents and voltages that UpdatePwrCalcReq and EndPwrCalcReq build on.
void InitializePwrCalcReq(sRunDesc* plot, unsigned int which) {
    if (!plot) return;
    sCKTcircuit* ckt = plot->circuit;
    if (which & kPwrBurst) plot->burstDuration = 0.0;
    if (which & kPwrContinuous) plot->contnDuration = 0.0;
    PowerCalcsFinished = 0;
    // The window starts at the present point: the interval up to it is not the window's.
    const double now = ckt ? double(ckt->CKTtime) : 0.0;
    if (which & kPwrBurst) openedAt[0] = {true, now};
    if (which & kPwrContinuous) openedAt[1] = {true, now};

    ForEachInstance(ckt, [&](const sDeviceInfo& info, sGENinstance* inst) {
        sPwrCalcInst& pwr = PwrCalcOf(inst);
        // Until the window is finished this field holds the energy at the start; EndPwrCalcReq
        // turns it into the change. There is one such field for both windows, so the latest
        // opening sets the reference.
        pwr.storedEnergy = info.energy ? double(info.energy(ckt, inst)) : 0.0;
        for (int k = 0; k < kDEVpowerPairs; k++) {
            sPwrCalcPair& p = pwr.pair[k];
            const sDEVpowerPair& fn = info.power[k];
            // Sampling at the opening point makes the mean in an update at that same point equal
            // to the starting value, so the limits take in the start and nothing from before it.
            p.prevCurrent = fn.current ? double(fn.current(ckt, inst)) : 0.0;
            p.prevVoltage = fn.voltage ? double(fn.voltage(ckt, inst)) : 0.0;
            if (which & kPwrBurst) p.burstEnergy = 0.0;
            if (which & kPwrContinuous) p.continuousEnergy = 0.0;
        }
        for (int k = 0; k < kDEVports; k++) {
            sPwrCalcPort& p = pwr.port[k];
            const sDEVport& fn = info.ports[k];
            p.prevCurrent = fn.current ? double(fn.current(ckt, inst)) : 0.0;
            p.prevVoltage = fn.voltage ? double(fn.voltage(ckt, inst)) : 0.0;
            ResetPort(p, which);
        }
    });
    ForEachPin(plot, [&](sSubCircuitPinInfo& pin) {
        pin.pwr.prevCurrent = double(PortCurrent(ckt, &pin));
        pin.pwr.prevVoltage = PinVoltage(ckt, &pin);
        ResetPort(pin.pwr, which);
    });
    for (int e = 0; e < NpwrCalcResults; e++) {
        sPwrCalcResult& r = PwrCalcResults[e];
        // Device entries are bound to their instance at the first opening that finds it. Entries
        // already bound and subcircuit entries with pins are skipped, so a second opening does not
        // allocate branches again.
        if (r.instance || r.branches || !ckt) continue;
        int kind = 0;
        sGENinstance* inst = FindInstanceByName(ckt->CKThead, &kind, r.name);
        if (!inst) continue;
        r.instance = inst;
        r.branchCount = kDEVports;
        r.branches = static_cast<sPwrCalcPort**>(tmalloc(sizeof(sPwrCalcPort*) * kDEVports));
        for (int k = 0; k < kDEVports; k++) r.branches[k] = &PwrCalcOf(inst).port[k];
    }
}

// Adds the interval of length dtIn that ends at the present point to the active windows. It has to
// be called at every point in turn, since each call leaves its values as the start of the next
// interval.
void UpdatePwrCalcReq(sRunDesc* plot, double dtIn) {
    if (!plot) return;
    sCKTcircuit* ckt = plot->circuit;
    if (!ckt) return;
    const double dt = dtIn;
    // A window is active only while both its global mark and its bit in CKTsteadystate are set,
    // bit 1 for burst and bit 2 for continuous.
    const bool burst = BurstSteadyStateSet && (ckt->CKTsteadystate & 1);
    const bool contn = ContnSteadyStateSet && (ckt->CKTsteadystate & 2);
    // A window opened at this point takes its values as the start and none of the interval.
    const double dtBurst = InsideWindow(0, ckt, dt), dtContn = InsideWindow(1, ckt, dt);
    // The marks must be dropped after both lengths are taken; dropping them earlier would count
    // the interval before the opening.
    ForgetOpenings();
    if (burst) plot->burstDuration += dtBurst;
    if (contn) plot->contnDuration += dtContn;

    ForEachInstance(ckt, [&](const sDeviceInfo& info, sGENinstance* inst) {
        sPwrCalcInst& pwr = PwrCalcOf(inst);
        for (int k = 0; k < kDEVpowerPairs; k++) {
            const sDEVpowerPair& fn = info.power[k];
            // Without both a current and a voltage the pair has no power; EndPwrCalcReq applies
            // the same test when summing.
            if (!fn.current || !fn.voltage) continue;
            sPwrCalcPair& p = pwr.pair[k];
            const double i = double(fn.current(ckt, inst)), v = double(fn.voltage(ckt, inst));
            // Trapezoid of both factors over the interval.
            const double si = i + p.prevCurrent, sv = v + p.prevVoltage;
            // The factor 0.25 combines the halves of the two means: current from 1 to 3 and
            // voltage from 2 to 4 over a length of 2 give 0.25 * 2 * 4 * 6 = 12, which is 2 * 3 *
            // 2.
            if (burst) p.burstEnergy += 0.25 * dtBurst * si * sv;
            if (contn) p.continuousEnergy += 0.25 * dtContn * si * sv;
            p.prevCurrent = i;
            p.prevVoltage = v;
        }
        for (int k = 0; k < kDEVports; k++) {
            const sDEVport& fn = info.ports[k];
            StepPort(pwr.port[k], fn.current ? double(fn.current(ckt, inst)) : 0.0,
                     fn.voltage ? double(fn.voltage(ckt, inst)) : 0.0, dtBurst, dtContn, burst,
                     contn);
        }
    });
    ForEachPin(plot, [&](sSubCircuitPinInfo& pin) {
        StepPort(pin.pwr, double(PortCurrent(ckt, &pin)), PinVoltage(ckt, &pin), dtBurst, dtContn,
                 burst, contn);
    });
}

// Closes exactly one window and writes its results into the table. The order matters: instances
// and pins are finished first, because the table entries copy and sum what they hold.
void EndPwrCalcReq(sRunDesc* plot, unsigned int which) {
    if ((which & kPwrBurst) && (which & kPwrContinuous)) {
        SpiceInternalError(Build::ErrorNumber(45, 108));
        return;
    }
    if (!plot) return;
    sCKTcircuit* ckt = plot->circuit;
    const bool burst = (which & kPwrBurst) != 0;
    const double T = burst ? plot->burstDuration : plot->contnDuration;
    PwrCalcResultsPeriod = T;
    // A window that gathered no time has nothing to average. The table then stays unfinished and
    // its branches keep pointing at live statistics.
    if (T == 0.0) return;

    ForEachInstance(ckt, [&](const sDeviceInfo& info, sGENinstance* inst) {
        sPwrCalcInst& pwr = PwrCalcOf(inst);
        // The change is formed in the build's precision and rounded to double.
        if (info.energy) pwr.storedEnergy = double(info.energy(ckt, inst) - Real(pwr.storedEnergy));
        double energy = 0.0;
        for (int k = 0; k < kDEVpowerPairs; k++)
            if (info.power[k].current && info.power[k].voltage)
                energy += burst ? pwr.pair[k].burstEnergy : pwr.pair[k].continuousEnergy;
        // An energy of 12 gathered over a duration of 4 gives an average power of 3.
        pwr.avgPower = energy / T;
        const char* name = inst->GENname;
        if (name && std::tolower(static_cast<unsigned char>(name[0])) == 'a' &&
            std::strchr(name, ':'))
            pwr.avgPower = 0.0;  // a special-function device inside a subcircuit
        for (int k = 0; k < kDEVports; k++) FinishPort(pwr.port[k], burst, T);
    });
    ForEachPin(plot, [&](sSubCircuitPinInfo& pin) { FinishPort(pin.pwr, burst, T); });

    for (int e = 0; e < NpwrCalcResults; e++) {
        sPwrCalcResult& r = PwrCalcResults[e];
        for (int b = 0; b < r.branchCount; b++) {
            // Each branch becomes a heap copy, so later changes to the live port no longer reach
            // the result. A null branch gets a copy with no values filled in.
            auto* snap = static_cast<sPwrCalcPort*>(tmalloc(sizeof(sPwrCalcPort)));
            if (r.branches[b]) *snap = *r.branches[b];
            r.branches[b] = snap;
        }
        if (r.instance) {
            sGENinstance* inst = static_cast<sGENinstance*>(r.instance);
            r.energy = PwrCalcOf(inst).storedEnergy;
            r.avgPower = PwrCalcOf(inst).avgPower;
        } else {
            double energy = 0.0, power = 0.0;
            // A subcircuit's figures are sums over all devices at any depth below it, so a device
            // in a nested subcircuit counts for the enclosing one too.
            ForEachInstance(ckt, [&](const sDeviceInfo&, sGENinstance* inst) {
                if (!inst->GENname || !isInsideSubckt(inst->GENname, r.name)) return;
                energy += PwrCalcOf(inst).storedEnergy;
                power += PwrCalcOf(inst).avgPower;
            });
            r.energy = energy;
            r.avgPower = power;
        }
    }
    DEVcheckRatings(ckt);
    // From here on the table owns its branches: lookups may hand them out and
    // DestroyPowerCalcResults frees them.
    PowerCalcsFinished = 1;
}

// In a new table power and energy read 0 until EndPwrCalcReq has filled them in; the index and the
// branch count are usable before that.
int LookUpPowerCalcResult(const char* name, double* power, double* energy, int* branchCount) {
    for (int e = 0; e < NpwrCalcResults; e++) {
        const sPwrCalcResult& r = PwrCalcResults[e];
        if (!NameEq(r.name, name)) continue;
        if (power) *power = r.avgPower;
        if (energy) *energy = r.energy;
        if (branchCount) *branchCount = r.branchCount;
        return e;
    }
    return -1;
}

// entry is an index from LookUpPowerCalcResult. The result still belongs to the table and is valid
// until DestroyPowerCalcResults.
const sPwrCalcPort* LookUpPowerCalcBranchResult(int entry, int branch) {
    if (!PowerCalcsFinished || entry < 0 || entry >= NpwrCalcResults) return nullptr;
    const sPwrCalcResult& r = PwrCalcResults[entry];
    if (branch < 0 || branch >= r.branchCount) return nullptr;
    return r.branches[branch];
}

void DestroyPowerCalcResults() {
    for (int e = 0; e < NpwrCalcResults; e++) {
        sPwrCalcResult& r = PwrCalcResults[e];
        std::free(r.name);
        // Before the results are finished the branches point into instances and pins, which must
        // not be freed here. The flag is therefore read now and cleared only at the end.
        if (PowerCalcsFinished)
            for (int b = 0; b < r.branchCount; b++) std::free(r.branches[b]);
        std::free(r.branches);
    }
    std::free(PwrCalcResults);
    PwrCalcResults = nullptr;
    NpwrCalcResults = 0;
    PwrCalcResultsPeriod = 0.0;
    ForgetOpenings();
    DestroyDeviceRatingIssues();
    PowerCalcsFinished = 0;
}

void AddDeviceRatingIssue(const char* device, const char* format, ...) {
    DString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format ? format : "", args);
    va_end(args);
    DeviceRatingIssue = static_cast<sDeviceRatingIssue*>(trealloc(
        DeviceRatingIssue, sizeof(sDeviceRatingIssue) * size_t(NdeviceRatingIssues + 1)));
    sDeviceRatingIssue& issue = DeviceRatingIssue[NdeviceRatingIssues++];
    // A null device is kept as null; lookups then match it like an empty name.
    issue.device = device ? copy(device) : nullptr;
    issue.message = copy(text.str());
}

int LookUpDeviceRatingIssues(const char* device, char*** list) {
    int count = 0;
    // The first pass counts so that the array can be sized exactly: two issues take three
    // pointers, the last one null. The second pass copies the messages in the order they were
    // added.
    for (int k = 0; k < NdeviceRatingIssues; k++)
        if (NameEq(DeviceRatingIssue[k].device, device)) count++;
    if (!count) {
        *list = nullptr;
        return 0;
    }
    char** out = static_cast<char**>(tmalloc(sizeof(char*) * size_t(count + 1)));
    int n = 0;
    for (int k = 0; k < NdeviceRatingIssues; k++)
        if (NameEq(DeviceRatingIssue[k].device, device))
            out[n++] = copy(DeviceRatingIssue[k].message);
    out[n] = nullptr;
    *list = out;
    return count;
}

void DestroyDeviceRatingIssues() {
    for (int k = 0; k < NdeviceRatingIssues; k++) {
        std::free(DeviceRatingIssue[k].device);
        std::free(DeviceRatingIssue[k].message);
    }
    std::free(DeviceRatingIssue);
    DeviceRatingIssue = nullptr;
    NdeviceRatingIssues = 0;
}

// For the name "q1:x1:x2" the text compared is "x1:x2". The paths "x1" and "x1:x2" match; "x"
// fails because the next character is '1', and "x2" fails because it is not at the front. Case
// matters here, unlike in the lookups by name.
bool isInsideSubckt(const char* name, const char* path) {
    if (!name || !path) return false;
    const char* colon = std::strchr(name, ':');
    if (!colon) return false;
    const char* rest = colon + 1;
    const size_t n = std::strlen(path);
    return std::strncmp(rest, path, n) == 0 && (rest[n] == 0 || rest[n] == ':');
}

// The arguments are addresses of array elements, as qsort passes them, so each is dereferenced
// once to reach its text.
int astrcmp(const void* a, const void* b) {
    const char* x = *static_cast<const char* const*>(a);
    const char* y = *static_cast<const char* const*>(b);
    if (!x) return y ? 1 : 0;
    if (!y) return -1;
    return std::strcmp(x, y);
}

}  // namespace SPICE_NS

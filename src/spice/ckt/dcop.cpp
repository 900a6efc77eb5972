// The operating-point analysis, the bias table of the log and the .savebias files.
#include "spice/precision.h"

#include "spice/ckt/dcop.h"

#include "foundation/miscutil.h"
#include "foundation/numlocale.h"
#include "spice/ckt/acan.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/cktop.h"
#include "spice/ckt/tskdefs.h"
#include "spice/fte/outplot.h"
#include "spice/inp/inppas.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/profiling.h"
#include "spice/spice/runstate.h"
#include "spice/spice/spicemain.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace SPICE_NS {

// A control byte no netlist name can hold.
const char* const kDebugOpScaleName = "\x01Iteration";

namespace {

// Data description bits this file tests besides those of outplot.h.
constexpr uint32_t kDDdevVoltage = 0x400;
constexpr uint32_t kDDportVoltage = 0x1000;
constexpr int kErrDeviceQuantity = 49;

// printf with one or two %s of the same text, in the "C" locale.
std::string FormatLabel(const char* label, const char* name) {
    // Without a label the bare instance name serves, which also covers a device kind or terminal
    // outside its table.
    if (!label) return name ? name : "";
    char buffer[512];
    // The name is passed twice for labels with two %s; a label with one ignores the second. A
    // longer result is cut to 511 characters.
    std::snprintf(buffer, sizeof buffer, label, name, name);
    return buffer;
}

bool CaseEqual(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // At least one text has ended here, so equality means both have: "time" against "times"
    // compares the terminator with 's' and fails.
    return *a == *b;
}

// The display name and the type word of one variable.
void Describe(const sRunDesc* plot, int index, const sDataDesc* dd, std::string* name,
              const char** type) {
    const uint32_t f = dd->flags;
    if (f & DD_DEVICE) {
        const sDeviceInfo* dev =
            dd->devKind >= 0 && dd->devKind < DEVmaxnum ? DEVices[dd->devKind] : nullptr;
        const sDEVport* port = dev && dd->terminal >= 0 && dd->terminal < kDEVports
                                   ? &dev->ports[dd->terminal]
                                   : nullptr;
        const char* inst = dd->instance && dd->instance->GENname ? dd->instance->GENname : "";
        if (f & DD_DEVCURRENT) {
            *name = FormatLabel(port ? port->currentLabel : nullptr, inst);
            *type = "device_current";
        } else if (f & kDDdevVoltage) {
            const std::string raw = FormatLabel(port ? port->voltageLabel : nullptr, inst);
            *name = RemoveChapters(raw.c_str());
            *type = "device_voltage";
        } else {
            SpiceInternalError(kErrDeviceQuantity);
            *name = dd->name ? dd->name : "";
            *type = "voltage";
        }
        return;
    }
    if (f & DD_PORTCURRENT) {
        *name = NewStylePortName(dd->name);
        *type = "subckt_current";
        return;
    }
    if (f & kDDportVoltage) {
        *name = RemoveChapters(dd->name);
        *type = "subckt_voltage";
        return;
    }
    // Compared by content before the general case, so that the control byte of the scale's name
    // never reaches the log.
    if (dd->name && std::strcmp(dd->name, kDebugOpScaleName) == 0) {
        *name = "Iteration";
        *type = "Iteration";
        return;
    }
    *name = RemoveChapters(dd->name ? dd->name : "");
    // A numeric node name such as 12 becomes V(12) here; the parenthesis then keeps DumpBiasInfo
    // from wrapping it a second time.
    if (!name->empty() && std::isdigit(static_cast<unsigned char>((*name)[0])))
        *name = "V(" + *name + ")";
    // Currents are settled first. Time and frequency count as such just for the first variable of
    // a plot without a stepped ordinate, so a node named "time" further down is still listed as a
    // voltage.
    if (IsTypeOfCurrent(dd))
        *type = "current";
    else if (index == 0 && !SteppedOrdinate && CaseEqual(dd->name ? dd->name : "", "time"))
        *type = "time";
    else if (index == 0 && !SteppedOrdinate && CaseEqual(dd->name ? dd->name : "", "frequency"))
        *type = "frequency";
    else
        *type = "voltage";
    (void)plot;
}

// Writes the file of one request; false when it cannot be created.
bool WriteBiasFile(sCKTcircuit* ckt, sSaveBiasCmd* request, int kind) {
    const char* path = request && request->fileName ? request->fileName : "";
    FILE* fp = efopen(path, "w");
    if (!fp) {
        SpiceLog("Trouble creating bias file: \"%s\"\n", path);
        return false;
    }
    // The numbers need a decimal point whatever the user's locale, since a decimal comma would
    // spoil the .nodeset card for reading back.
    ScopedCNumericLocale cLocale;
    std::fprintf(fp, "* .SAVEBIAS from circuit: %s\n", CircuitTitle());
    if (request->flags & kSaveBiasTempGiven) std::fprintf(fp, "* temp=%g\n", double(ckt->CKTtemp));
    if (request->flags & kSaveBiasStepGiven)
        std::fprintf(fp, "* step=%ld\n", long(CurrentStep));
    std::fputc('\n', fp);
    if (kind == 4 && (request->flags & kSaveBiasTimeGiven))
        std::fprintf(fp, "* time=%g\n", double(ckt->CKTtime));
    std::fputs(".nodeset", fp);
    // Characters on the current output line, starting with the 8 of ".nodeset". Zero means that a
    // newline has just been written.
    size_t column = 8;

    const bool noSubckt = request->flags & kSaveBiasNoSubckt;
    const bool internal = request->flags & kSaveBiasInternal;
    std::string item;
    for (sCKTnode* n = ckt->CKTnodes; n; n = n->next) {
        // Node 0 and nameless entries get no item.
        if (n->number == 0 || !n->name) continue;
        // A colon in the name marks a node inside a subcircuit.
        if (noSubckt && std::strchr(n->name, ':')) continue;
        const double value = double(ckt->CKTrhsOld[n->number]);
        char text[1200];
        if (n->type == SP_VOLTAGE) {
            // Names with '#' are left out unless the request asks for internal nodes.
            if (!internal && std::strchr(n->name, '#')) continue;
            std::snprintf(text, sizeof text, " V(%s)=%.10g", n->name, value);
        } else if (n->type == SP_CURRENT && n->name[0] == 'l') {
            // The name is cut at '#', so "l1#branch" gives I(l1). Current unknowns whose names do
            // not start with a lower-case l fall through to the else branch and are not saved.
            const size_t len = std::strcspn(n->name, "#");
            std::snprintf(text, sizeof text, " I(%.*s)=%.10g", int(len), n->name, value);
        } else {
            continue;
        }
        if (column != 0) {
            std::fputs(text, fp);
        } else {
            // The continuation mark waits until there is an item to follow it, so the card cannot
            // end in a lone '+'.
            std::fputc('+', fp);
            std::fputs(text, fp);
            column = 1;
        }
        column += std::strlen(text);
        // The test follows the item, so a line may run past 80 characters but an item is never
        // split: at column 75 an item of 15 makes 90, and the next one starts a new line.
        if (column >= 81) {
            std::fputc('\n', fp);
            column = 0;
        }
    }
    // Ends the last line unless the wrap above has just done so.
    if (column != 0) std::fputc('\n', fp);
    std::fclose(fp);
    return true;
}

int DCopAnalysis(sCKTcircuit* ckt, int restart) {
    (void)restart;
    return DCop(ckt);
}

// A .op job takes no parameters: setting or asking one is an error, and the job registered below
// is a plain sJOB without fields of its own.
int DCOsetParm(sCKTcircuit*, sJOB*, int, uIFvalue*) { return E_BADPARM; }
int DCOaskQuest(sCKTcircuit*, sJOB*, int, uIFvalue*) { return E_BADPARM; }
int DCOinit(sCKTcircuit*, sJOB*) { return 0; }

}  // namespace

void DCOregister() {
    CKTregisterAnalysis(ANAL_DCO, DCOsetParm, DCOaskQuest, DCOinit, DCopAnalysis,
                        int(sizeof(sJOB)));
}

Real EvaluateDataValue(sCKTcircuit* ckt, long unused, sDataDesc* dd) {
    (void)unused;
    // An eqIndex of -1 gives 0 before the flags are looked at, so it holds for device and port
    // quantities too.
    if (!ckt || !dd || dd->eqIndex == -1) return 0.0;
    if (dd->flags & DD_DEVICE) {
        const DEVcurrentFn current = DataCurrentFn(dd);
        // Device quantities are computed by the device's own function; without a function or an
        // instance the value is 0.
        return current && dd->instance ? current(ckt, dd->instance) : Real(0.0);
    }
    if (dd->flags & DD_PORTCURRENT) return PortCurrent(ckt, dd->pin);
    if (dd->flags & kDDportVoltage) {
        const sSubCircuitPinInfo* pin = dd->pin;
        // The equation count itself is a valid index, because the solution vector has one entry
        // more than there are equations, entry 0 being node 0.
        if (!pin || pin->node < 0 || pin->node > CKTextEqCount(ckt)) return 0.0;
        return ckt->CKTrhsOld[pin->node];
    }
    // eqIndex is one less than the solution index: 4 reads CKTrhsOld[5]. The strict upper bound
    // keeps that sum within the vector, and a description with further flag bits besides DD_REAL
    // falls through to 0.
    if (dd->flags == DD_REAL && dd->eqIndex >= -1 && dd->eqIndex < CKTextEqCount(ckt))
        return ckt->CKTrhsOld[dd->eqIndex + 1];
    return 0.0;
}

void DumpBiasInfo(sCKTcircuit* ckt, sRunDesc* plot) {
    QuietSpiceLog("Operating Bias Point Solution:\n");
    if (!plot || plot->numData == 0) {
        QuietSpiceLog("\n");
        return;
    }
    for (int i = 0; i < plot->numData; i++) {
        sDataDesc* dd = &plot->data[i];
        if (dd->flags & DD_HIDDEN) continue;
        std::string name;
        const char* type = "voltage";
        Describe(plot, i, dd, &name, &type);
        // In an operating-point plot bare node names are shown as V(name). Names that already have
        // a parenthesis, and input impedances, which Describe also types as "voltage", stay as
        // they are.
        if (plot->isOp && std::strcmp(type, "voltage") == 0 &&
            name.find('(') == std::string::npos &&
            name.find("#Input_impedance") == std::string::npos)
            name = "V(" + name + ")";
        const double value = double(EvaluateDataValue(ckt, 0, dd));
        const std::string shown = HandsomeCase(name.c_str());
        QuietSpiceLog("%15s %18g   %s\n", shown.c_str(), value, type);
    }
    QuietSpiceLog("\n");
}

void DumpBiasFile(sCKTcircuit* ckt, sSaveBiasCmd* request, int kind, signed char unused) {
    (void)unused;
    // The result of the write is dropped here. DCop calls WriteBiasFile directly because it marks
    // a request as written just when its file was created.
    if (ckt && request) WriteBiasFile(ckt, request, kind);
}

int DCop(sCKTcircuit* ckt) {
    // The output names; the array belongs to the step.
    char** names = nullptr;
    const int numNames = CKTnames(ckt, &names);
    AddTrash(names);

    // The truncation pass has no work here.
    Nthreads2 = 0;
    TruncProfile.state = 0;

    // A model meant for the time domain.
    if (TimeDomainModelUsed &&
        SendMessage(TheChartWindow, kMsgAnalysisStart, WPARAM(TimeDomainModelUsed),
                    LPARAM(".op")) == 2)
        SpiceError(nullptr);

    // The plot; with debugop its scale counts the iterations.
    const char* plotName =
        ckt->CKTcurJob && ckt->CKTcurJob->JOBname ? ckt->CKTcurJob->JOBname : kOPPlotName;
    // The plot is opened before the solve, so that with debugop DebugDotOpPlot already points to
    // it while CKTop runs.
    sRunDesc* plot = BeginPlot(ckt, plotName, DebugDotOp ? kDebugOpScaleName : nullptr,
                               numNames, names, PLOT_REAL, 1);
    if (DebugDotOp) DebugDotOpPlot = plot;

    // A .op run writes its solution into the main raw file.
    const char* side = DotOpRawDataFile(ft_rawfile);
    if (side && *side) std::remove(side);

    // The operating point itself.
    const long uic = ckt->CKTmode & MODEUIC;
    const int r = CKTop(ckt, uic | MODEDCOP | INITJCT, uic | MODEDCOP | INITFLOAT,
                        ckt->CKTdcMaxIter);
    // Cleared before the result is tested, so neither a failed run nor the load below keeps the
    // node-set conductance.
    ckt->CKTnodeSetCond = 0.0;
    if (r != 0) {
        if (DebugDotOpPlot == plot) DebugDotOpPlot = nullptr;
        // A cancelled run returns its code like a failure but is not logged as one.
        if (r != E_CANCELLED) SpiceLog("Failed to find the DC operating point for .op analysis.\n");
        return r;
    }

    // One more load stores the devices' operating-point quantities.
    ckt->CKTmode = uic | MODEDCOP | INITSMSIG;
    CKTload(ckt);
    const int size = CKTextEqCount(ckt);
    // The load overwrites CKTrhs, so the solution is copied back from CKTrhsOld before the output.
    // The bound is inclusive for node 0: 5 equations make 6 entries.
    for (int i = 0; i <= size; i++) ckt->CKTrhs[i] = ckt->CKTrhsOld[i];

    // The device tables and the bias listing.
    DumpDeviceInfo(ckt);
    DumpBiasInfo(ckt, plot);

    // The solution into the plot, or the end of the debug plot.
    if (!DebugDotOp) {
        CKTdump(ckt, 0.0, plot);
        EndPlot(plot);
    } else if (DebugDotOpPlot) {
        // Found by inspection: no strategy ended the debug plot.
        sRunDesc* open = DebugDotOpPlot;
        // The shared pointer is cleared before the plot ends, so nothing finds an ended plot
        // through it. A null pointer here means that a strategy has already ended the plot, which
        // must not happen twice.
        DebugDotOpPlot = nullptr;
        EndPlot(open);
    }

    // The .savebias requests for an operating point.
    for (int i = 0; i < ckt->CKTnumSaveBias; i++) {
        sSaveBiasCmd* b = &ckt->CKTsaveBias[i];
        if (b->flags & kSaveBiasWritten) continue;
        // 3 is the operating point; requests with 0 are taken here as well as by the transient.
        if (b->analysis != 0 && b->analysis != 3) continue;
        // The temperatures may differ by 1e-6: 27.0000005 matches 27, 27.001 does not. Written as
        // a negated <=, the test also skips a request whose difference is not a number.
        if ((b->flags & kSaveBiasTempGiven) && !(std::fabs(b->temperature - ckt->CKTtemp) <= 1e-6))
            continue;
        if ((b->flags & kSaveBiasStepGiven) && uint64_t(b->step) != CurrentStep) continue;
        // A file that could not be created stays unwritten, so a later point tries again.
        if (WriteBiasFile(ckt, b, 3)) b->flags |= kSaveBiasWritten;
    }
    return 0;
}

}  // namespace SPICE_NS

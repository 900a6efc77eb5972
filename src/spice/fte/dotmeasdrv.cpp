// The .meas driver: after the last step of a run it collects the .meas cards of the circuit,
// reads the run's raw file back into a data set of its own and has the measurement
// evaluator write its results to the log, with the parameter table of every step.
#include "spice/precision.h"

#include "spice/fte/dosim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/miscutil.h"
#include "spice/fte/paramstep.h"
#include "spice/shared/cp/cpdefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/message.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"
#include "waveform/dotmeas.h"
#include "waveform/plotparams.h"
#include "waveform/rawdataset.h"

namespace SPICE_NS {

char* DotMeasureStatusBar();

namespace {

// A step's table in the layout of the plot-expression compilers: each .param resolved to its
// value (no text), each .func with a copy of its body and of its argument names.
sPlotParam* ToPlotParams(const sParamTable* table) {
    int n = 0;
    if (table)
        while (table[n].name) n++;
    auto* out = static_cast<sPlotParam*>(tmalloc(sizeof(sPlotParam) * size_t(n + 1)));
    for (int i = 0; i < n; i++) {
        const sParamTable& from = table[i];
        sPlotParam& to = out[i];
        to.name = copy(from.name);
        to.value = double(from.value);
        to.nargs = from.nargs;
        if (from.nargs == -1) continue;
        to.text = from.text ? copy(from.text) : copy("");
        if (from.nargs > 0 && from.args) {
            size_t bytes = 0;
            for (int a = 0; a < from.nargs; a++) bytes += std::strlen(from.args[a] ? from.args[a] : "") + 1;
            char* block = static_cast<char*>(tmalloc(bytes));
            to.args = static_cast<char**>(tmalloc(sizeof(char*) * size_t(from.nargs + 1)));
            for (int a = 0; a < from.nargs; a++) {
                const char* name = from.args[a] ? from.args[a] : "";
                size_t len = std::strlen(name) + 1;
                std::memcpy(block, name, len);
                to.args[a] = block;
                block += len;
            }
        }
    }
    return out;  // the ending entry is zero
}

}  // namespace

char* DotMeasureStatusBar() {
    std::snprintf(StatusBuffer, sizeof StatusBuffer, "Processing .MEASURE commands.");
    return StatusBuffer;
}

void DoDotMeasureCommands(const char* rawPath) {
    if (!cp_out || !ft_curckt) return;
    StatusFunction saved = InstallStatusBar(DotMeasureStatusBar);
    struct Restore {
        StatusFunction f;
        ~Restore() { StatusBarString = f; }
    } restore{saved};

    // The statements, copied out of the parser's record as they come.
    int count = 0, capacity = 4;
    auto* records = static_cast<sDotMeasureCmd*>(tmalloc(sizeof(sDotMeasureCmd) * size_t(capacity)));
    for (const sWordlist* w = ft_curckt->ci_commands; w; w = w->wl_next) {
        if (!w->wl_word || !ciprefix(".meas", w->wl_word)) continue;
        const char* error = nullptr;
        sDotMeasureCmd* cmd = ParseDotMeasure(w->wl_word, &error);
        if (!cmd) {
            // Every step's writer: the measurements run on the last step of a stepped run.
            if (error && *error) QuietSpiceLog2("%s\n  Error: %s\n", w->wl_word, error);
            continue;
        }
        if (count == capacity) {
            capacity *= 2;
            records = static_cast<sDotMeasureCmd*>(
                trealloc(records, sizeof(sDotMeasureCmd) * size_t(capacity)));
        }
        records[count++] = *cmd;
    }
    struct Records {
        sDotMeasureCmd* r;
        int n;
        ~Records() {
            for (int i = 0; i < n; i++) DestroyDotMeasureCmdElements(&r[i]);
            std::free(r);
        }
    } owned{records, count};
    if (count == 0) return;

    FILE* raw = efopen(rawPath, "rb");
    if (!raw) return;
    CRawSimDataSet data;
    std::snprintf(data.m_path, sizeof data.m_path, "%s", rawPath);
    const bool read = data.ReadRawSimDataSet(raw);
    std::fclose(raw);
    if (!read) return;

    Putc('\n');
    if (TheChartWindow && IncludeSubcktBackAnnoInfo)
        SendMessage(TheChartWindow, kMsgAnnotatePins, WPARAM(reinterpret_cast<intptr_t>(&data)),
                    LPARAM(reinterpret_cast<intptr_t>(cp_out)));

    const int nTables = NglobalParamTables;
    sPlotParam** tables = nullptr;
    if (nTables > 0) {
        tables = static_cast<sPlotParam**>(tmalloc(sizeof(sPlotParam*) * size_t(nTables)));
        for (int i = 0; i < nTables; i++) tables[i] = ToPlotParams(TheGlobalParamTable[i]);
    }
    const char* message = ProcessDotMeasures(cp_out, &data, records, count, tables, nTables);
    for (int i = 0; i < nTables; i++) DestroyPlotParamTable(tables[i]);
    std::free(tables);

    if (message && *message) SpiceLog2("%s", message);
    Putc('\n');
}

}  // namespace SPICE_NS

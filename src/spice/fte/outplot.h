// Output plots: the plot record an analysis writes through, its saved variables, and the
// raw data file writer's entry points and state.
//
// An analysis calls BeginPlot once, UpdatePlot once per accepted point and EndPlot once.
// The writer produces the raw data file: a text header ("Title:" .. "Variables:"), the
// variable lines and "Binary:"/"Values:" with the first point, then one record per point.
// Binary records are little-endian IEEE doubles and floats without padding; a real record
// is 8 + w x (N - 1) bytes (w 4, or 8 with RawDouble), a complex record 16 x N bytes.
//
// One plot is written at a time, on the simulation thread. File positions are 64-bit byte
// offsets (fseeko/ftello), so files beyond 2 GiB keep working.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/ckt/gendefs.h"
#include "spice/ckt/ifsim.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace SPICE_NS {

// Plot flag bits. The analysis passes the first group; BeginPlot adds the rest.
enum : uint32_t {
    PLOT_REAL = 0x1,
    PLOT_COMPLEX = 0x2,
    PLOT_FORWARD = 0x4,
    PLOT_REVERSE = 0x8,
    PLOT_STEPPED = 0x10,     // a DC sweep with an outer source (a .step run is seen by itself)
    PLOT_STEPORD = 0x20,     // column 0 is the stepped quantity
    PLOT_AC = 0x40,
    PLOT_NOISE = 0x80,
    PLOT_TF = 0x100,
    PLOT_OP = 0x200,
    PLOT_LINEAR = 0x400,
    PLOT_LOG = 0x800,
    PLOT_DOUBLE = 0x1000,    // non-scale real columns are doubles
    PLOT_NOCOMPRESS = 0x4000,
};

// Data description flag bits.
enum : uint32_t {
    DD_REAL = 0x4,
    DD_COMPLEX = 0x8,
    DD_DEVICE = 0x100,       // a device quantity read through an accessor
    DD_DEVCURRENT = 0x200,   // with DD_DEVICE: a terminal current
    DD_PORTCURRENT = 0x800,  // a subcircuit port current
    DD_HIDDEN = 0x2000,      // kept for the power report, not written
};

// Plot names the analyses use.
extern const char* const kTranPlotName;   // "Transient Analysis"
extern const char* const kACPlotName;     // "AC Analysis"
extern const char* const kDCPlotName;     // "DC transfer characteristic"
extern const char* const kOPPlotName;     // "Operating Point"
extern const char* const kTFPlotName;     // "Transfer Function"
extern const char* const kNoisePlotName;  // "Noise Spectral Density - (V/Hz\xBD or A/Hz\xBD)"

// One leg of a subcircuit port current: a device terminal current flowing into (or out of)
// the port. A real plot's legs carry the real accessor, a complex plot's the complex one
// (the other stays null).
struct sCurrentLeg {
    DEVcurrentFn current;
    sGENinstance* instance;
    DEVcplxCurrentFn cplxCurrent;
};

// One subcircuit port.
struct sSubCircuitPinInfo {
    const char* pinName;   // not owned: the subcircuit translation table's text
    int node;              // 0 when the pin's node is unknown
    sCurrentLeg* in;       // owned, exact size
    sCurrentLeg* out;      // owned, exact size
    int nIn;
    int nOut;
    Real weight;           // 1 / the number of the subcircuit's ports with this pin name
    sPwrCalcPort pwr;      // power-report statistics of the pin
};

// One entry of the circuit's device list (name, instance, device kind).
using sDevicePlotInfo = sCKTdevEntry;

// One saved variable: what every vector needs (its name, type and column) and, for a
// device or port quantity, where its value comes from. The current functions of a device
// quantity follow from its family and port (DataCurrentFn); its compression tolerance from
// whether it is a current (IsTypeOfCurrent).
struct sDataDesc {
    char* name;            // in the plot's name store (FreePlotRecord frees it)
    uint16_t flags;        // DD_ bits
    int8_t devKind;        // device quantities: index into DEVices
    int8_t terminal;       // device quantities: port group 0..4
    int eqIndex;           // -1: the scale; else the column in the analysis' value array
    union {
        sGENinstance* instance;   // DD_DEVICE
        sSubCircuitPinInfo* pin;  // otherwise (port currents): owned, or null
    };
};
static_assert(DEVmaxnum <= 127, "a device family's index fits sDataDesc::devKind");

// The device quantity's current function; null for other vectors and for a port the family
// does not read.
DEVcurrentFn DataCurrentFn(const sDataDesc* dd);
// The vector's port record (port currents), or null.
inline sSubCircuitPinInfo* DataPin(const sDataDesc* dd) {
    return (dd->flags & DD_DEVICE) ? nullptr : dd->pin;
}

// Where the names of a plot's descriptions are kept: blocks that are filled one after the
// other and freed with the plot.
struct sNameBlock;

// One plot being written, from BeginPlot to EndPlot.
struct sRunDesc {
    sCKTcircuit* circuit;  // not owned
    char* title;           // owned
    char* plotName;        // owned
    int numData;           // descriptions
    int maxData;           // capacity: BeginPlot's estimate or 16, then doubling
    int numWritten;        // descriptions without DD_HIDDEN
    int refIndex;          // the scale's description, -1 without a scale
    sDataDesc* data;       // owned
    sNameBlock* names;     // owned: the descriptions' names
    uint8_t binary;
    uint8_t isTran;
    uint8_t isNoise;
    uint8_t isOp;
    uint8_t isTf;
    uint32_t flags;        // PLOT_ bits
    FILE* fp;              // not owned: rawfileFp
    int64_t pointPos;      // just after "No. Points: "
    int64_t varsPos;       // just after "Variables:\n"
    int64_t dataPos;       // the first record of this plot (of this step)
    int64_t windowPos;     // the first record of the compression window
    uint64_t windowStart;  // point index of the window's first record
    uint64_t pointCount;
    uint64_t windowSize;   // W
    int compressMode;      // 0 none, 1 linear, 2 linear and parabolic
    uint8_t antiRing;
    int direction;         // +1, -1, 0 until the first move
    double burstDuration;  // seconds, power report (double in both builds)
    double contnDuration;  // seconds, power report
    uint8_t laterStepFirstWindow;  // the next window is the first of a later .step step
};

// One subcircuit instance as the output side sees it: its path ("x1", "x1:x2") and the pins
// of its translation table with the node names they were translated to.
struct sPlotSubcircuit {
    const char* path;
    int nPins;
    const char* const* pinNames;  // as the subcircuit's card names them
    const char* const* nodeNames; // the circuit node each pin became
};
// The deck's subcircuit instances (the top-level list with the nested ones, in order) that
// may be used in the circuit; returns their number. The subcircuit expansion's
// ListPlotSubcircuits (a test may point it at its own); null: no port currents are saved.
extern int (*GetPlotSubcircuits)(sCKTcircuit* ckt, const sPlotSubcircuit** list);

// ---- Plot life --------------------------------------------------------------------------

// Begins a plot. names: the analysis' output vectors (node names first, then branches and
// other names, in equation order). scaleName may be null (no scale). announceStep asks for
// the present .step description.
sRunDesc* BeginPlot(sCKTcircuit* ckt, const char* plotName, const char* scaleName,
                    int nameCount, char** names, unsigned flags, signed char announceStep);
// Writes one accepted point (values: doubles for real plots, complex values for complex).
void UpdatePlot(sRunDesc* plot, Real scale, uIFvalue* values);
// Processes the last window, writes the final count, cuts stale bytes and frees the plot.
void EndPlot(sRunDesc* plot);

// The devices inside each subcircuit path (SubcircuitMembers in outplot.cpp).
struct sSubcircuitMembers;

// Adds the port currents of one subcircuit instance (one variable per pin that some device
// terminal inside it touches). The devices inside come from members when given (made once
// for all the subcircuits of a plot), else from a walk of every device.
void AddSubcircuitPortCurrents(sRunDesc* plot, const sPlotSubcircuit* sub, char** requests,
                               int nRequests, char** vetoes, int nVetoes, bool saveAll,
                               const sSubcircuitMembers* members = nullptr);
// The instance name lies inside the subcircuit of that path.
bool IsInsideSubcircuit(const char* name, const char* path);

void addDataDesc(sRunDesc* plot, const char* name, int flags, int eqIndex,
                 sDevicePlotInfo* dev, int terminal, sSubCircuitPinInfo* pin);
// Appends a leg; a leg with neither accessor adds nothing.
void AddElement(sCurrentLeg** legs, int* capacity, int* count, sGENinstance* inst,
                DEVcurrentFn fn, DEVcplxCurrentFn cplxFn = nullptr);
// The sum of a pin's legs (in minus out) times its weight, at the present solution.
Real PortCurrent(sCKTcircuit* ckt, const sSubCircuitPinInfo* pin);
sIFcomplex PortCurrentComplex(sCKTcircuit* ckt, const sSubCircuitPinInfo* pin);
int FindNodeNumber(sCKTcircuit* ckt, const char* name);
sGENinstance* FindInstanceByName(sGENmodel** heads, int* kind, const char* name);
DEVcurrentFn LookUpDeviceCurrentFunction(int kind, const char* label);
bool IsTypeOfCurrent(const sDataDesc* dd);
bool PortMatch(int depth, const char* pinName, const char* nodeName);

// Naming functions: the argument itself or a static buffer valid until the next call.
const char* RemoveChapters(const char* name);
const char* FixUpDeviceName(const char* name);
const char* NewStyleDeviceName(const char* name);
const char* NewStylePortName(const char* name);
const char* HandsomeCase(const char* name);

char* portCurrentStatus();

// Header lines "Title:" to "Variables:" (when the plot begins); remembers the positions of
// the point-count field and of the end of "Variables:".
void WriteRawHeader(sRunDesc* plot);
// The variable lines and "Binary:"/"Values:" (with the first point).
void WriteVariableLines(sRunDesc* plot);

// The transient's side duties at each point (steady-state and step-load control, the
// frequency-response bookkeeping), installed by their owners; null for none. d is the step
// of the scale since the previous point. Returns whether the waveform past is cleared now:
// kKeepPast, kClearPastAfterPoint (the present point is written and its window processed
// first), or kClearPast.
enum : int { kKeepPast = 0, kClearPastAfterPoint = 1, kClearPast = 2 };
// The steady-state control sequence, SteadyStateSideDuties (a test may point it at its own).
extern int (*TranSideDuties)(sRunDesc* plot, Real d, uIFvalue* values);

// Frequency-response analysis of a transient in FRA mode. FRAtbin: the present stimulus bin
// (-1 before the first); NextBinTime: seconds, the end of the present bin.
extern int FRAtbin;
extern Real NextBinTime;
// Forgets the bookkeeping of the previous plot (when a plot begins).
void ResetFRAState();
// The bookkeeping at one point; returns whether the waveform past is to be cleared.
int FRAUpdate(sRunDesc* plot, Real time);
// The transfer function from the collected bins: the FRA raw file and the diagnostic files,
// all named after the run's raw file with the suffixes ".fra", ".fraTime.xg" and ".xfer.xg".
void WriteFRAOutputs(sRunDesc* plot);

// The power report the writer drives in a transient whose circuit asks for power
// calculations (its owner defines them; until then they do nothing): the results are cleared
// when a plot begins, one interval of dt seconds is integrated at every point but the first
// of the first step, and the report is finished with the circuit's steady-state result.
void DestroyPowerCalcResults();
void UpdatePwrCalcReq(sRunDesc* plot, double dt);
void EndPwrCalcReq(sRunDesc* plot, unsigned int which);

// ---- Records ----------------------------------------------------------------------------

void WritePlotDataPointFloat(sRunDesc* plot, Real scale, uIFvalue* values);
void WritePlotDataPointDouble(sRunDesc* plot, Real scale, uIFvalue* values);
// Clears the waveform past: the data restart with the present point.
void ResetPointCountFloat(sRunDesc* plot, Real scale, uIFvalue* values);
void ResetPointCountDouble(sRunDesc* plot, Real scale, uIFvalue* values);
void fileAddDoubleValue(FILE* fp, bool binary, double value);
void fileAddComplexValue(FILE* fp, bool binary, sIFcomplex value);
// Record size in bytes of a real binary plot, and its number of columns.
size_t PlotRecordSize(const sRunDesc* plot);
int PlotColumns(const sRunDesc* plot);

// Live waveforms: restarts the viewer; returns its point count.
uint64_t MarchInit();

// The raw file path with the text from its last '.' replaced by suffix (appended when the
// file name has no '.'), never cut short.
std::string RawCompanionPath(const char* path, const char* suffix);
// The same bounded by the 1024-byte path buffers: the stem is cut to make room for suffix.
void RawCompanionName(char* out, size_t size, const char* path, const char* suffix);

// The operating point before an analysis goes to its own file: the raw file path with
// ".op.raw" in place of its suffix. BeginOpRawFile switches the path (and the saved .step
// positions, which belong to each file) for one plot; EndOpRawFile closes that file and puts
// the run's raw file back.
void BeginOpRawFile();
void EndOpRawFile();

// ---- Writer state -----------------------------------------------------------------------

// Non-scale real columns as doubles (option numdgt above 6, fixed by the first step).
extern int RawDouble;

extern Real ThisTime;   // scale of the present point
extern Real LastTime;   // scale of the previous point
extern Real StartTime;  // offset added to every stored transient time
extern uint64_t FirstPointThisStep;
extern int SteppedOrdinate;
extern uint8_t SkipFreq;
extern int FRAinNode;
extern int FRAoutNode;
extern uint8_t ManualWaveClearCtrl;
extern uint8_t FinalTranFlush;
extern Real ClearHistorySince;
// The plot being written, or null (used by the fatal-error path to close it).
extern sRunDesc* CurrentPlot;

// Saved between the plots of the steps of a .step run.
extern int64_t PointPos, HeaderPos, DataPos, RelinPos, LeftOffPos;
extern uint64_t RelinPnts, PointCount;
extern int NumDataInFile;
extern Real LastStepStartTime;
extern uint8_t FirstRelinThisSubsequentStep;

// The back-annotation texts of the deck, in pairs (first, second), ended by a null first
// text; null for none. Filled by the subcircuit expansion.
extern char** BackAnnoInfo;
// The noise output and reference names of the noise analysis (null or empty: not written).
extern char* NoiseOutputName;
extern char* NoiseOutputRefName;
// The noise analysis' input is a current source: its "gain" is an impedance.
extern uint8_t NoiseInputIsCurrent;
// The stepped quantity's name and unit word of the present .step run (column 0 of a
// stepped-ordinate plot).
extern const char* StepQuantityName;
extern const char* StepQuantityUnit;
// The swept source's name and unit word of the present DC sweep, for a scale named "sweep".
extern const char* DCsweepSourceName;
extern const char* DCsweepUnitWord;
// -1 when the first DC sweep runs downward (a negative step), else +1.
extern int DCsweepDirection;
// Number of frequencies of the running AC or noise analysis (SkipFreq at 1 in a .step run).
extern int PlotFrequencyCount;

// Program identification of the "Command:" line.
const char* RawCommandText();

// "%12ld\nOffset: %25.16e" in a static buffer.
const char* pointCountStr(uint64_t count, double offset);
// Rewrites the point-count field for the plot's count and StartTime, then seeks to pos.
void UpdateRawFilePointCount(sRunDesc* plot, int64_t pos);
// The same without the fatal path, for the error path itself.
void UpdateRawFilePointCountQuiet(sRunDesc* plot, int64_t pos);
// Frees a plot record with its descriptions (no file work).
void FreePlotRecord(sRunDesc* plot);
// Forgets the writer's column list of a plot (made at its first record from the
// descriptions) when the plot is freed.
void ForgetColumnPlan(const sRunDesc* plot);
// A write that ends the run when fewer items are written.
void Fwrite(const void* data, size_t size, size_t count, FILE* fp);
// Ends the run after a write to fp that stored fewer than `bytes` bytes: when the file has
// reached the process's file-size limit, with a message naming the file (the raw file by
// its path); otherwise with the disk message (bytes 0: a count not known). The error path
// keeps the whole records written.
void RaiseShortWrite(FILE* fp, size_t bytes);
// The records just written to fp could not be read back (its file is no regular file, such
// as a link to /dev/null, or it was cut meanwhile): a fatal error that names the file.
void RaiseUnreadableOutput(FILE* fp);

// Helpers kept with the writer.
bool IsGoodNumber(double value);
double LinearInterpolate(double x1, double y1, double x2, double y2, double x);
uint64_t QuarterPhysicalMemory();

// Closes the plot being written after a fatal error: the point count on disk becomes the
// number of records actually written and a binary file is cut after them.
void AbandonCurrentPlot();

}  // namespace SPICE_NS

/*
 * Carries the settings between the program's global variables and a SettingsValues that a dialog
 * can edit freely. SettingsFromGlobals reads the globals, ResetSettingsTab changes only the copy,
 * and ApplySettings writes the copy back and reports what must be redrawn. PersistSettings stores
 * preferences without seeing the copy, so ApplySettings has to run before it. Several choices are
 * packed as list indexes, and reading and applying must use the same coding.
 */
#include "dialogs/settingsvalues.h"

#include "foundation/engineering.h"
#include "schematic/connectivity.h"
#include "settings/userdefaults.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/sparse/spcompile.h"
#include "waveform/complex.h"

#include <algorithm>

#ifdef CORVENA_HAVE_ALTERNATE
namespace alternate {
extern int UICompileMatrix;
}
#endif

bool SaveInternalDeviceVoltages = false;

// The number of entries in the thread list: a limit of 0 still gives 1, and a limit of 32 gives
// 16.
int ThreadItems() { return std::clamp(AbsMaxThreads, 1, 16); }

SettingsValues SettingsFromGlobals() {
    SettingsValues v;
    v.radianMeasure = RadianMeasure;
    v.lineThickness = PlotLineThickness;
    v.windowSize = RelinearWindowPnts;
    v.relTol = RelinRelTol;
    v.absVoltTol = RelinVAbsTol;
    v.absCurrentTol = RelinIAbsTol;
    // The order of the tests matters. Choice 0 sets both the quadratic and the relinearization
    // flag, so testing relinearization first would read it back as 1. The ASCII format outranks
    // both.
    v.compression = AsciiRawFile ? 3 : DoQuadraticWaves ? 0 : DoRelinearization ? 1 : 2;
    v.saveDeviceCurrents = SaveDeviceCurrents;
    v.saveSubcktVoltages = SaveSubcircuitNodeVoltages;
    v.saveSubcktCurrents = SaveSubcircuitDeviceCurrents;
    v.doNotSaveMinorCurrents = SaveOneCurrentPerDevice;
    v.saveInternalDeviceVoltages = SaveInternalDeviceVoltages;
    v.solver = Solver == 1 ? 1 : 0;
    // The value is an index that starts at 0 for one thread: 4 threads with 8 entries give 3, and
    // ApplySettings adds the 1 again. A count above the list selects its last entry.
    v.threads = std::clamp(std::min(UI_Nthreads, ThreadItems()), 1, 16) - 1;
    v.compiler = normal::UICompileMatrix;
    v.gmin = TSKgmin;
    v.abstol = TSKabstol;
    v.reltol = TSKreltol;
    v.chgtol = TSKchgtol;
    v.voltTol = TSKvoltTol;
    v.trtol = TSKtrtol;
    v.sstol = TSKsstol;
    v.minDeltaGmin = MinDeltaGmin;
    v.accept3K4 = Use3k4Notation;
    v.noOpIter = TSKnoOpIter;
    v.skipGminStepping = TSKnoGminStepping;
    // With trapezoidal integration off, the choice is 2 whatever the ringing flag says.
    v.integration = !TrapIntegration ? 2 : DoAntiTrapRinging ? 1 : 0;
    v.allowDirectShorts = AllowShortedCompPins;
    v.reverseMouseWheel = ReverseMouseWheelScroll;
    v.penWidth = SchPenWidth;
    v.expandingListing = PrintListing;
    v.autoDeleteRawFiles = AutoDotRawDeletion != 0;
    v.noTempScaleIsr = NoJFETtempAdjIsr;
    v.inductorMinimumDamping = DampInductors;
    v.inductorRserDefaultZero = InductorZeroRser;
    v.reseedMC = RandomizeSeed;
    v.minCapRatio = MinShutToMainCapRatio;
    return v;
}

// Resets one tab and leaves the fields of the others as they are. The globals do not change until
// ApplySettings.
void ResetSettingsTab(SettingsValues& v, SettingsTab tab) {
    // The factory values are the member defaults of a fresh SettingsValues.
    const SettingsValues f;
    switch (tab) {
    case SettingsTab::Wave:
        v.radianMeasure = f.radianMeasure;
        v.lineThickness = f.lineThickness;
        v.windowSize = f.windowSize;
        v.relTol = f.relTol;
        v.absVoltTol = f.absVoltTol;
        v.absCurrentTol = f.absCurrentTol;
        v.compression = f.compression;
        break;
    case SettingsTab::Save:
        v.saveDeviceCurrents = f.saveDeviceCurrents;
        v.saveSubcktVoltages = f.saveSubcktVoltages;
        v.saveSubcktCurrents = f.saveSubcktCurrents;
        v.doNotSaveMinorCurrents = f.doNotSaveMinorCurrents;
        v.saveInternalDeviceVoltages = f.saveInternalDeviceVoltages;
        break;
    case SettingsTab::Spice:
        v.solver = f.solver;
        // The one default that depends on the machine: the last entry of the list, so 8 entries
        // give index 7.
        v.threads = ThreadItems() - 1;
        v.compiler = f.compiler;
        v.gmin = f.gmin;
        v.abstol = f.abstol;
        v.reltol = f.reltol;
        v.chgtol = f.chgtol;
        v.voltTol = f.voltTol;
        v.trtol = f.trtol;
        v.sstol = f.sstol;
        v.minDeltaGmin = f.minDeltaGmin;
        v.accept3K4 = f.accept3K4;
        v.noOpIter = f.noOpIter;
        v.skipGminStepping = f.skipGminStepping;
        v.integration = f.integration;
        break;
    case SettingsTab::Drafting:
        v.allowDirectShorts = f.allowDirectShorts;
        v.reverseMouseWheel = f.reverseMouseWheel;
        v.penWidth = f.penWidth;
        break;
    case SettingsTab::Operation:
        v.expandingListing = f.expandingListing;
        v.autoDeleteRawFiles = f.autoDeleteRawFiles;
        break;
    case SettingsTab::Hacks:
        v.noTempScaleIsr = f.noTempScaleIsr;
        v.inductorMinimumDamping = f.inductorMinimumDamping;
        v.inductorRserDefaultZero = f.inductorRserDefaultZero;
        v.reseedMC = f.reseedMC;
        v.minCapRatio = f.minCapRatio;
        break;
    }
}

// Returns a bit mask: 1 when the plot line thickness changed, 2 when the schematic pen width
// changed, 3 for both and 0 for neither.
int ApplySettings(const SettingsValues& v) {
    int redraw = 0;
    RadianMeasure = v.radianMeasure;
    const double thickness = std::clamp(v.lineThickness, 1.0, 5.0);
    // The limited value is compared, and before the global is overwritten. A request for 7 while 5
    // is in force becomes 5 and asks for no redraw.
    if (thickness != PlotLineThickness) redraw |= 1;
    PlotLineThickness = thickness;
    RelinearWindowPnts = v.windowSize;
    RelinRelTol = v.relTol;
    RelinVAbsTol = v.absVoltTol;
    RelinIAbsTol = v.absCurrentTol;
    // One row per compression choice, with the columns relinearization, quadratic and ASCII as
    // read below. It is the inverse of the coding in SettingsFromGlobals, so a change to one needs
    // the same change in the other.
    static const uint8_t kCompression[4][3] = {{1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}};
    const uint8_t* c = kCompression[std::clamp(v.compression, 0, 3)];
    DoRelinearization = c[0];
    DoQuadraticWaves = c[1];
    AsciiRawFile = c[2] != 0;
    SaveDeviceCurrents = v.saveDeviceCurrents;
    SaveSubcircuitNodeVoltages = v.saveSubcktVoltages;
    SaveSubcircuitDeviceCurrents = v.saveSubcktCurrents;
    SaveOneCurrentPerDevice = v.doNotSaveMinorCurrents;
    SaveInternalDeviceVoltages = v.saveInternalDeviceVoltages;
    Solver = v.solver == 1 ? 1 : 0;
    // The inner max keeps the upper bound at 1 or more, since std::clamp requires bounds that are
    // in order.
    UI_Nthreads = std::clamp(v.threads + 1, 1, std::max(AbsMaxThreads, 1));
    // The choice serves both solvers.
    normal::UICompileMatrix = std::clamp(v.compiler, 0, 2);
#ifdef CORVENA_HAVE_ALTERNATE
    alternate::UICompileMatrix = normal::UICompileMatrix;
#endif
    TSKgmin = v.gmin;
    TSKabstol = v.abstol;
    TSKreltol = v.reltol;
    TSKchgtol = v.chgtol;
    TSKvoltTol = v.voltTol;
    TSKtrtol = v.trtol;
    TSKsstol = v.sstol;
    MinDeltaGmin = v.minDeltaGmin;
    Use3k4Notation = v.accept3K4;
    TSKnoOpIter = v.noOpIter;
    TSKnoGminStepping = v.skipGminStepping;
    // Choice 0 gives the flags 1 and 0, choice 1 gives 1 and 1, and choice 2 gives 0 and 0, which
    // SettingsFromGlobals reads back as the same choices.
    TrapIntegration = v.integration == 2 ? 0 : 1;
    DoAntiTrapRinging = v.integration == 1 ? 1 : 0;
    AllowShortedCompPins = v.allowDirectShorts;
    ReverseMouseWheelScroll = v.reverseMouseWheel;
    // The pen has a lower limit of 0.5 but no upper one; as above, the limited value decides on
    // the redraw.
    const double pen = std::max(v.penWidth, 0.5);
    if (pen != SchPenWidth) redraw |= 2;
    SchPenWidth = pen;
    PrintListing = v.expandingListing;
    AutoDotRawDeletion = v.autoDeleteRawFiles ? 1 : 0;
    NoJFETtempAdjIsr = v.noTempScaleIsr;
    DampInductors = v.inductorMinimumDamping;
    InductorZeroRser = v.inductorRserDefaultZero;
    RandomizeSeed = v.reseedMC;
    MinShutToMainCapRatio = v.minCapRatio;
    return redraw;
}

// An empty path selects the default store, any other the store at that path. The result is that of
// Sync, so false means the preferences were not written out.
bool PersistSettings(const std::string& path) {
    if (path.empty()) {
        UserDefaults defaults;
        WriteGlobalUserPreferences(defaults);
        return defaults.Sync();
    }
    UserDefaults defaults(path);
    WriteGlobalUserPreferences(defaults);
    return defaults.Sync();
}

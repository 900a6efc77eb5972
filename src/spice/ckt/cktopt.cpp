// The .options keywords: their table, their effect on the task (or on a global), and the
// small text helpers for node-name values.
#include "spice/precision.h"

#include "spice/ckt/cktalloc.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/tskdefs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace SPICE_NS {

// This global and the four below hold options that have no field in the task. CKTsetOpt writes
// them directly, so tasks share one value.
int ScaleGainWithSource = 1;
Real TheveninLimit = 0.0;
Real FloatTheveninLimit = 0.0;
// 0 means degrees and 1 means radians, as set by option_angle.
int RadianMeasure = 0;
// Owned heap string or null. CKTsetOpt frees the old value before storing a new one, so it must
// never point at a literal or at trash-list memory.
char* Flatnetlist = nullptr;

// Each row is a keyword, the id that CKTsetOpt switches on and the value's type. Several keywords
// may share an id, as itl6 and srcsteps do with 36. Id 0 marks a keyword that is known but has no
// setter. The number of rows must equal kNumOptions: a spare row would be zero-filled, and its
// null keyword would reach strcmp in ExpectedDataType.
const sIFparm OPTtbl[kNumOptions] = {
    {"noopiter", 39, IF_FLAG},       {"gmin", 1, IF_REAL},
    {"gmax", 24, IF_REAL},           {"reltol", 2, IF_REAL},
    {"abstol", 3, IF_REAL},          {"vntol", 4, IF_REAL},
    {"trtol", 5, IF_REAL},           {"maxstep", 59, IF_REAL},
    {"chgtol", 6, IF_REAL},          {"pivtol", 7, IF_REAL},
    {"pivrel", 8, IF_REAL},          {"tnom", 9, IF_REAL},
    {"temp", 33, IF_REAL},           {"itl1", 10, IF_INTEGER},
    {"itl2", 11, IF_INTEGER},        {"itl4", 12, IF_INTEGER},
    {"itl6", 36, IF_INTEGER},        {"srcsteps", 36, IF_INTEGER},
    {"gminsteps", 37, IF_INTEGER},   {"oldlimit", 34, IF_FLAG},
    {"method", 40, IF_STRING},       {"maxord", 18, IF_INTEGER},
    {"defl", 13, IF_REAL},           {"defw", 14, IF_REAL},
    {"minbreak", 38, IF_REAL},       {"defad", 15, IF_REAL},
    {"defas", 16, IF_REAL},          {"bypass", 17, IF_INTEGER},
    {"totiter", 19, IF_INTEGER},     {"traniter", 20, IF_INTEGER},
    {"tranpoints", 21, IF_INTEGER},  {"accept", 22, IF_INTEGER},
    {"rejected", 23, IF_INTEGER},    {"matrix size", 44, IF_INTEGER},
    {"fillins", 45, IF_INTEGER},     {"trytocompact", 41, IF_INTEGER},
    {"keepopinfo", 43, IF_FLAG},     {"stepslewrate", 48, IF_REAL},
    {"flagloads", 49, IF_FLAG},      {"minclocks", 46, IF_INTEGER},
    {"sstol", 47, IF_REAL},          {"effstart", 62, IF_REAL},
    {"effstop", 63, IF_REAL},        {"frain", 50, IF_STRING},
    {"fraout", 51, IF_STRING},       {"frastop", 52, IF_REAL},
    {"frastart", 53, IF_REAL},       {"fraamp", 54, IF_REAL},
    {"fravref", 55, IF_REAL},        {"oversample", 58, IF_INTEGER},
    {"baudrate", 56, IF_REAL},       {"delay", 57, IF_REAL},
    {"printstep", 60, IF_REAL},      {"stepgmin", 61, IF_FLAG},
    {"width", 0, 0},                 {"expand", 0, 0},
    {"preorder", 0, 0},              {"library", 0, 0},
    {"list", 64, IF_FLAG},           {"acct", 65, IF_FLAG},
    {"nomarch", 66, IF_FLAG},        {"nopage", 0, 0},
    {"post", 0, 0},                  {"node", 0, 0},
    {"nomod", 0, 0},                 {"probe", 0, 0},
    {"itl5", 0, 0},                  {"opts", 0, 0},
    {"numdgt", 77, IF_INTEGER},      {"limpts", 0, 0},
    {"lvltim", 0, 0},                {"cptime", 0, 0},
    {"nobias", 0, 0},                {"noecho", 0, 0},
    {"nooutmsg", 0, 0},              {"burst", 0, 0},
    {"continuous", 0, 0},            {"burstnode", 0, 0},
    {"clknode", 0, 0},               {"vcnode", 0, 0},
    {"innode", 0, 0},                {"outnode", 0, 0},
    {"flatnetlist", 67, IF_STRING},  {"tseed", 68, IF_REAL},
    {"gmincurrents", 69, IF_INTEGER}, {"thev_induc", 70, IF_INTEGER},
    {"dampinductors", 71, IF_INTEGER}, {"plotreltol", 72, IF_REAL},
    {"plotvntol", 73, IF_REAL},      {"plotabstol", 74, IF_REAL},
    {"plotwinsize", 75, IF_INTEGER}, {"solver", 0, IF_INTEGER},
    {"topologycheck", 76, IF_INTEGER}, {"absvar", 0, IF_REAL},
    {"pivot", 0, IF_REAL},           {"gmindc", 0, IF_REAL},
    {"lennam", 0, IF_REAL},          {"measdgt", 78, IF_INTEGER},
    {"meascplxfmt", 79, IF_STRING},  {"ingold", 0, 0},
    {"co", 0, 0},                    {"brief", 0, 0},
    {"captab", 0, 0},                {"newtol", 0, 0},
    {"badchr", 0, 0},                {"accurate", 0, 0},
    {"fastaccess", 80, IF_FLAG},     {"acout", 0, IF_INTEGER},
    {"debugop", 81, IF_FLAG},        {"rsercshunt", 82, IF_REAL},
    {"cshunt", 83, IF_REAL},         {"cshuntintern", 84, IF_REAL},
    {"gshunt", 85, IF_REAL},         {"mindeltagmin", 86, IF_REAL},
    {"srcstepmethod", 87, IF_INTEGER}, {"thevlim", 88, IF_REAL},
    {"floatthevlim", 89, IF_REAL},   {"compilematrix1", 90, IF_INTEGER},
    {"compilematrix2", 91, IF_INTEGER}, {"threads", 92, IF_INTEGER},
    {"threads1", 93, IF_INTEGER},    {"threads2", 94, IF_INTEGER},
    {"threads3", 95, IF_INTEGER},    {"threads4", 96, IF_INTEGER},
    {"cache", 97, IF_INTEGER},       {"zcrit", 98, IF_REAL},
    {"option_angle", 99, IF_STRING}, {"ptrantau", 100, IF_REAL},
    {"ptranmax", 101, IF_REAL},      {"gfloat", 102, IF_REAL},
    {"gfarad", 103, IF_REAL},        {"noachack", 104, IF_FLAG},
    {"dobbyfix", 105, IF_INTEGER},   {"trapdamp", 106, IF_REAL},
    {"optimize", 107, IF_INTEGER},
};

// Both bounds are inclusive: limit(1, 0, 2) gives 1 and limit(1, 6, 2) gives 2. The low bound is
// tested first, so low must not exceed high.
int limit(int low, int value, int high) {
    if (value < low) return low;
    return std::min(value, high);
}

// Edits the text in place, so it must be writable. Text that does not start with a parenthesis
// stays as it is. Otherwise everything from the first closing parenthesis on is dropped, so
// "(a.net)" becomes "a.net".
void UnParenthesize(char* text) {
    if (!text || text[0] != '(') return;
    // The ranges overlap, hence memmove. Counting strlen(text) bytes from the second character
    // takes the terminator along: for "(ab)" the 4 bytes are a, b, the closing parenthesis and the
    // null.
    std::memmove(text, text + 1, std::strlen(text));
    if (char* close = std::strchr(text, ')')) *close = '\0';
}

// Same in-place scheme for a pair of backquotes. The opening quote has to be shifted out first,
// because the search for the closing one looks for the same character.
void UnBackQuote(char* text) {
    if (!text || text[0] != '`') return;
    std::memmove(text, text + 1, std::strlen(text));
    if (char* close = std::strchr(text, '`')) *close = '\0';
}

// Turns "v(out)" into "out"; null and text without a lower-case "v(" prefix come back as the same
// pointer. The result is either the caller's own text or part of a copy held by the trash list, so
// the caller must not free it and must copy it to keep it longer.
char* conditionedNodeName(char* text) {
    if (!text || std::strncmp(text, "v(", 2) != 0) return text;
    char* copy = static_cast<char*>(AddTrash(cktalloc::Copy(text)));
    // Searching from the end keeps parentheses that belong to the name: "v(a(1))" gives "a(1)".
    char* close = std::strrchr(copy, ')');
    if (!close) {
        SpiceError("Bad node name: %s", text);
        return text;
    }
    *close = '\0';
    // Points past "v(" into the middle of the allocation. The trash list holds the start address,
    // which is the one that can be freed.
    return copy + 2;
}

// The comparison is exact, including case. A result of 0 is ambiguous: it stands for an empty or
// unknown keyword and also for a table row whose type is 0.
int ExpectedDataType(char* keyword) {
    if (!keyword || !*keyword) return 0;
    for (const sIFparm& p : OPTtbl)
        if (std::strcmp(p.keyword, keyword) == 0) return p.dataType;
    return 0;
}

namespace {

// Changes one bit and leaves the others alone. The complement is computed as an int, so the cast
// brings it back to the 16 bits of the flag word.
void SetFlag(sTSKtask* task, uint16_t bit, bool on) {
    if (on)
        task->TSKflags |= bit;
    else
        task->TSKflags &= uint16_t(~bit);
}

// The field must be null or own a heap string. The old string is freed before the new value is
// copied, so value must not point into it. A null value clears the field.
void ReplaceString(char*& field, const char* value) {
    std::free(field);
    field = value ? cktalloc::Copy(value) : nullptr;
}

// The range a tolerance's value must lie in; a value outside it stops the run, as an unknown
// method does, before it reaches the task: a tolerance of zero or less makes every Newton
// iteration fail or every step too small, and the run would go on with nothing to show.
enum class ToleranceRange {
    kNone,
    kPositive,     // a finite number greater than 0
    kFraction,     // greater than 0 and at most 1 (the pivot's relative threshold)
    kNotNegative,  // a finite number of 0 or more (the waveform compression's tolerances)
};

// The ids are those of OPTtbl. An option missing here is stored unchecked, so a new tolerance
// needs a case in this switch as well as in CKTsetOpt.
ToleranceRange RangeOf(int id) {
    switch (id) {
        case 2:   // reltol
        case 3:   // abstol
        case 4:   // vntol
        case 5:   // trtol
        case 6:   // chgtol
        case 7:   // pivtol
            return ToleranceRange::kPositive;
        case 8:  // pivrel
            return ToleranceRange::kFraction;
        case 72:  // plotreltol
        case 73:  // plotvntol
        case 74:  // plotabstol
            return ToleranceRange::kNotNegative;
        default: return ToleranceRange::kNone;
    }
}

// The first row wins where an id is shared, so 36 would be reported as itl6. ToleranceInRange asks
// only for ids that have a range, and each of those has a single row.
const char* KeywordOf(int id) {
    for (const sIFparm& p : OPTtbl)
        if (p.id == id) return p.keyword;
    return "";
}

// False, after the fatal error, for a tolerance outside its range.
bool ToleranceInRange(int id, Real value) {
    const double v = double(value);
    const char* rule = nullptr;
    switch (RangeOf(id)) {
        case ToleranceRange::kNone: return true;
        case ToleranceRange::kPositive:
            // Infinity would pass the comparison alone, so isfinite is needed to refuse it. NaN
            // fails both tests.
            if (std::isfinite(v) && v > 0.0) return true;
            rule = "a tolerance must be a number greater than 0";
            break;
        case ToleranceRange::kFraction:
            // No isfinite is needed here: infinity fails the upper bound and NaN fails both
            // comparisons.
            if (v > 0.0 && v <= 1.0) return true;
            rule = "it must be greater than 0 and at most 1";
            break;
        case ToleranceRange::kNotNegative:
            // Unlike the solver tolerances, exactly 0 is accepted.
            if (std::isfinite(v) && v >= 0.0) return true;
            rule = "a compression tolerance must be a number of 0 or more";
            break;
    }
    // The rule text is set on every path that gets here, since kNone has already returned and the
    // other cases either return or assign it.
    SpiceError(".option value out of range: %s=%g (%s)", KeywordOf(id), v, rule);
    return false;
}

}  // namespace

// Stores one option value in its task field or global. Returns -1 only for an id without a setter;
// 0 means the id was recognised, even if its value was refused or has no effect.
int CKTsetOpt(sCKTcircuit* ckt, sTSKtask* task, int id, uIFvalue* value) {
    (void)ckt;
    // All three members are read up front, but only the one matching the option's type in OPTtbl
    // is meaningful. A missing value reads as 0, 0.0 and a null string.
    const int iv = value ? value->iValue : 0;
    const Real rv = value ? value->rValue : 0.0;
    const char* sv = value ? value->sValue : nullptr;
    // Runs before the switch so that a refused tolerance never reaches the task. The result is
    // still 0 because the id itself is known.
    if (value && !ToleranceInRange(id, rv)) return 0;
    // The case numbers are the ids in OPTtbl and are repeated in RangeOf, so renumbering an option
    // means changing all three places.
    switch (id) {
        case 1: task->TSKgmin = rv; break;
        case 2: task->TSKreltol = rv; break;
        case 3: task->TSKabstol = rv; break;
        case 4: task->TSKvoltTol = rv; break;
        case 5: task->TSKtrtol = rv; break;
        case 6: task->TSKchgtol = rv; break;
        case 7: task->TSKpivotAbsTol = rv; break;
        case 8: task->TSKpivotRelTol = rv; break;
        // Given in degrees Celsius and stored in kelvin: 27 becomes 300.15. The temp option is
        // converted in the same way.
        case 9: task->TSKnomTemp = rv + 273.15; break;
        case 10: task->TSKdcMaxIter = iv; break;
        case 11: task->TSKdcTrcvMaxIter = iv; break;
        case 12: task->TSKtranMaxIter = iv; break;
        case 13: task->TSKdefaultMosL = rv; break;
        case 14: task->TSKdefaultMosW = rv; break;
        case 15: task->TSKdefaultMosAD = rv; break;
        case 16: task->TSKdefaultMosAS = rv; break;
        case 17: task->TSKbypass = iv; break;
        // Only orders 1 and 2 can be stored, so maxord=6 becomes 2.
        case 18: task->TSKmaxOrder = limit(1, iv, 2); break;
        case 24: task->TSKgmax = rv; break;
        case 33: task->TSKtemp = rv + 273.15; break;
        case 34: break;  // oldlimit: accepted, no effect
        case 36: task->TSKnumSrcSteps = iv; break;
        case 37: task->TSKnumGminSteps = iv; break;
        case 38: task->TSKminBreak = rv; break;
        // Only the lowest bit of the integer counts, so 1 sets the flag while 0 and 2 clear it.
        case 39: SetFlag(task, TSKF_NOOPITER, iv & 1); break;
        case 40:
            // Four letters are compared, ignoring case, so "trapezoidal" also selects method 1,
            // whereas "gear" must match as a whole word. Another name leaves the stored method
            // unchanged.
            if (sv && strncasecmp(sv, "trap", 4) == 0) {
                task->TSKintegrateMethod = 1;
            } else if (sv && strcasecmp(sv, "gear") == 0) {
                task->TSKintegrateMethod = 2;
            } else {
                SpiceError("Unknown integration method");
            }
            break;
        case 41: SetFlag(task, TSKF_TRYTOCOMPACT, iv & 1); break;
        case 43: break;  // keepopinfo: accepted, no effect
        case 46: task->TSKminClocks = iv; break;
        // The sign is dropped, so -0.001 is stored as 0.001.
        case 47: task->TSKsstol = std::fabs(rv); break;
        case 48: task->TSKstepSlewRate = rv; break;
        // Naming the option is enough: the value is not read, and no case here clears the bit
        // again. The cases for stepgmin, debugop and noachack work the same way.
        case 49: task->TSKflags |= TSKF_FLAGLOADS; break;
        // The task gets its own copy of the node name, so it does not depend on the trash list
        // that may hold the conditioned text.
        case 50: ReplaceString(task->TSKfraIn, conditionedNodeName(value ? value->sValue : nullptr)); break;
        case 51: ReplaceString(task->TSKfraOut, conditionedNodeName(value ? value->sValue : nullptr)); break;
        case 52: task->TSKfraStop = std::fabs(rv); break;
        case 53: task->TSKfraStart = std::fabs(rv); break;
        case 54: task->TSKfraAmp = rv; break;
        case 55: task->TSKfraVref = rv; break;
        case 56: task->TSKbaudRate = rv; break;
        case 57: task->TSKeyeDelay = rv; break;
        case 58: task->TSKoversample = iv; break;
        case 59: task->TSKmaxStepOption = rv; break;
        case 60: task->TSKprintStep = rv; break;
        case 61: task->TSKstepGmin = 1; break;
        case 62: task->TSKeffStart = rv; break;
        case 63: task->TSKeffStop = rv; break;
        case 64: PrintListing = true; break;
        case 65: SetFlag(task, TSKF_ACCT, iv & 1); break;
        case 66: DoMarchWaves = 0; break;
        case 67: {
            // The path is the global's own, not the step's trash list's: the run frees it
            // once the flat netlist is written or the run fails, and no emptying of the trash
            // can leave it pointing at freed memory.
            char* text = cktalloc::Copy(sv ? sv : "");
            // For "(`a.net`)" the first two calls do the work. For "`(a.net)`" this call finds
            // nothing, the next removes the quotes and the last removes the parentheses.
            UnParenthesize(text);
            UnBackQuote(text);
            // Either nesting order of the two pairs is accepted.
            UnParenthesize(text);
            // The new text is complete before the old path is released, so a repeated option
            // replaces the earlier path without a leak.
            std::free(Flatnetlist);
            Flatnetlist = text;
            break;
        }
        case 68: task->TSKtseed = rv; break;
        // Any nonzero integer sets this flag and the next two, unlike the flags above that look at
        // the lowest bit: a value of 2 turns this one on.
        case 69: SetFlag(task, TSKF_GMINCURRENTS, iv != 0); break;
        case 70: SetFlag(task, TSKF_THEVINDUC, iv != 0); break;
        case 71: SetFlag(task, TSKF_DAMPINDUCTORS, iv != 0); break;
        case 72: task->TSKplotRelTol = rv; break;
        case 73: task->TSKplotVnTol = rv; break;
        case 74: task->TSKplotAbsTol = rv; break;
        case 75: task->TSKplotWinSize = iv; break;
        case 76: DoTopologyChecking = iv; break;
        case 77: {
            // More than 6 digits asks for double values in the raw file: 6 gives 0 and 7 gives 1.
            int wanted = iv > 6 ? 1 : 0;
            // The format may change only while no step is under way or during the first one,
            // because one raw file cannot mix formats. Later, an equal request passes silently and
            // a different one is logged and ignored.
            if (StepState == 0 || (StepState & kStepFirst)) {
                RawDouble = wanted;
            } else if (wanted != (RawDouble ? 1 : 0)) {
                SpiceLog2("numdgt can not be changed within the same .raw file.\n");
            }
            break;
        }
        case 78: NumDotMeasureDigits = iv; break;
        case 79:
            if (sv && strcasecmp(sv, "polar") == 0)
                DefaultComplexFormat = 1;
            else if (sv && strcasecmp(sv, "cartesian") == 0)
                DefaultComplexFormat = 2;
            else if (sv && strcasecmp(sv, "bode") == 0)
                DefaultComplexFormat = 3;
            else
                SpiceError("Unknown complex number format, should be one of \"polar\", "
                           "\"Cartesian\", or \"Bode\".");
            break;
        case 80: SetFlag(task, TSKF_FASTACCESS, iv & 1); break;
        case 81: DebugDotOp = 1; break;
        case 82: task->TSKrsercshunt = rv; break;
        case 83: task->TSKcshunt = rv; break;
        case 84: task->TSKcshuntintern = rv; break;
        case 85: task->TSKgshunt = rv; break;
        case 86: task->TSKminDeltaGmin = std::fabs(rv); break;
        // The sense is inverted: method 0 turns the scaling on and any other number turns it off.
        case 87: ScaleGainWithSource = (iv == 0); break;
        case 88: TheveninLimit = rv; break;
        case 89: FloatTheveninLimit = rv; break;
        case 90:
            // The extended build has no mode 3 (the double build's acts as 2).
            CompileMatrix1 = LimitCompileMatrix(iv, Build::kExtended ? 2 : 3);
            ResetFactorProfile();
            break;
        case 91:
            CompileMatrix2 = LimitCompileMatrix(iv, 2);
            ResetSolveProfile();
            break;
        case 92:
            // Stored as given, without the 1 to 32 limit of the four counts below, and before
            // SetThreadCount, which receives no argument.
            Nthreads = iv;
            SetThreadCount();
            break;
        case 93: Nthreads1 = limit(1, iv, 32); break;
        case 94: Nthreads2 = limit(1, iv, 32); break;
        case 95: Nthreads3 = limit(1, iv, 32); break;
        case 96: Nthreads4 = limit(1, iv, 32); break;
        // Values below 144 are raised to it. std::clamp requires its bounds in order, so
        // kMaxStampCacheSize must stay at 144 or more.
        case 97: StampCacheSize = std::clamp(iv, 144, kMaxStampCacheSize); break;
        case 98: task->TSKzcrit = rv; break;
        case 99:
            // Only the first letter decides, in either case, so "deg" and "Degree" are equal.
            // Other text is logged and keeps the present unit.
            if (sv && (sv[0] == 'd' || sv[0] == 'D'))
                RadianMeasure = 0;
            else if (sv && (sv[0] == 'r' || sv[0] == 'R'))
                RadianMeasure = 1;
            else
                QuietSpiceLog(".option option_angle should be Degree or Raidan\n");
            break;
        case 100: task->TSKptranTau = rv; break;
        case 101: task->TSKptranMax = rv; break;
        case 102: task->TSKgfloat = rv; break;
        case 103: task->TSKgfarad = rv; break;
        case 104: task->TSKflags |= TSKF_NOACHACK; break;
        case 105: task->TSKdobbyfix = limit(0, iv, 2); break;
        case 106: {
            // A negative value becomes 0 without a note, while a value above the cap is logged: -1
            // is stored as 0 and 0.25 as 0.1.
            Real damp = std::max(rv, Real(0.0));
            if (damp > 0.1) {
                damp = 0.1;
                QuietSpiceLog("Limiting TrapDamp to .1\n");
            }
            task->TSKtrapDamp = damp;
            break;
        }
        case 107: task->TSKoptimize = iv; break;
        default: return -1;  // 0, the ask-only ids and ids without a setter
    }
    return 0;
}

}  // namespace SPICE_NS

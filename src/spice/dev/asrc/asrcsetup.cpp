// Behavioral-source setup: forms, parallel elements, variables and their matrix elements,
// the frequency table and the hand-over to the impulse response; the name helpers.
#include "spice/precision.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/miscutil.h"
#include "spice/ckt/cktextern.h"
#include "spice/dev/asrc/asrcdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/inp/inp2.h"
#include "spice/inp/inpptree.h"
#include "spice/inp/pttreesetup.h"
#include "spice/ckt/tskdefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/sparse/spmatrix.h"

namespace SPICE_NS {

namespace {

inline sASRCinstance* Inst(sGENinstance* i) { return static_cast<sASRCinstance*>(i); }

// Whether the analysis of the run is an AC or noise analysis (then no sharing of
// subexpressions: the small-signal evaluation walks the trees as they were parsed).
bool AcOrNoiseRun = false;

// The list borrows pointers into the matrix and owns just its own array. The order of calls is its
// layout: a voltage form has its four structure elements first and then one element per variable
// in tree order; the other forms have two per variable, the positive row before the negative.
void AddElement(sASRCinstance* b, Real* element) {
    b->ASRCelements = static_cast<Real**>(
        trealloc(b->ASRCelements, sizeof(Real*) * size_t(b->ASRCnumElements + 1)));
    b->ASRCelements[b->ASRCnumElements++] = element;
}

// The parallel capacitor of a current form, parsed as a capacitor card of its own.
void MakeParallelCapacitor(sCKTcircuit* ckt, sASRCinstance* b) {
    const char* pos = CKTnodName(ckt, b->posNode());
    const char* neg = CKTnodName(ckt, b->negNode());
    // Ground is written as "0" whatever name the circuit keeps for it, so that the generated card
    // parses to node 0.
    if (b->posNode() == 0) pos = "0";
    if (b->negNode() == 0) neg = "0";
    if (!pos || !*pos || !neg || !*neg) return;
    // The first call measures and the second one writes; the extra byte is for the terminator. For
    // a source b1 between n1 and ground with 1 pF the card reads "c:b1 n1 0 1e-12".
    const int n = std::snprintf(nullptr, 0, "c:%s %s %s %.15g", b->GENname, pos, neg,
                                double(b->ASRCcpar));
    std::string text(size_t(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), "c:%s %s %s %.15g", b->GENname, pos, neg,
                  double(b->ASRCcpar));
    b->ASRCcparInst = INPgeneratedCard(ckt, text.c_str());
}

// Power is tested first, then resistance, then the plain forms, since the first two rewrite the
// tree into a current expression. A resistance form leaves as ASRC_CURRENT and is treated as one
// from here on, whereas a power form keeps a type of its own. A conflict with P or R returns
// before the tree is converted.
void SetupForms(sCKTcircuit* ckt, sASRCinstance* b, bool* connected) {
    const uint8_t g = b->ASRCgiven;
    const char* name = Cap(b->GENname);
    if (g & ASRC_P_GIVEN) {
        if (g & (ASRC_V_GIVEN | ASRC_I_GIVEN | ASRC_R_GIVEN)) {
            SpiceError("%s: Neither 'V', 'I', nor 'R' can be defined for a behavioral source "
                       "if P is specified", name);
            return;
        }
        ConvertArbitraryPowerToCurrent(ckt, b->ASRCtree, b->posNode(), b->negNode(),
                                       b->ASRCvprxover > 0.0 ? b->ASRCvprxover : Real(1.0));
        b->ASRCtype = ASRC_POWER;
        *connected = true;
    } else if (g & ASRC_R_GIVEN) {
        if (g & (ASRC_V_GIVEN | ASRC_I_GIVEN)) {
            SpiceError("%s: Neither 'V' nor 'I' can be defined for a behavioral source if R "
                       "is specified", name);
            return;
        }
        if (!(g & ASRC_RPAR_GIVEN)) {
            // SetupOne inverts this again right after: a gmin of 1e-12 gives 1e12 ohms here and a
            // parallel conductance of 1e-12 there. The bit has to be set as well, because that is
            // what SetupOne tests.
            b->ASRCrpar = 1.0 / ckt->CKTgmin;
            b->ASRCgiven |= ASRC_RPAR_GIVEN;
        }
        ConvertArbitraryResistanceToCurrent(ckt, b->ASRCtree, b->posNode(), b->negNode());
        b->ASRCtype = ASRC_CURRENT;
        *connected = true;
    } else if ((g & ASRC_V_GIVEN) && (g & ASRC_I_GIVEN)) {
        SpiceFatal("%s: Only one of 'V' or 'I' can be defined for a behavioral source", name);
    } else if (!(g & (ASRC_V_GIVEN | ASRC_I_GIVEN))) {
        SpiceFatal("%s: One of 'V' or 'I' must be defined for a behavioral source", name);
    }
}

// Step 9 of the setup: device-current references become branch numbers or device-current
// functions; every node or branch variable gets its matrix elements.
void SetupVariables(MatrixFrame* matrix, sCKTcircuit* ckt, sASRCinstance* b) {
    sINPparseTree* tree = b->ASRCtree;
    const int p = b->posNode(), n = b->negNode();
    for (int i = 0; i < tree->numVars; ++i) {
        sPTvariable& var = tree->vars[i];
        // A value of -1 means that the variable has no column in the matrix. Zero is a proper
        // answer, the ground node, and still gets its elements, which keeps the lists in step with
        // the variables.
        int ctrl = -1;
        switch (tree->varTypes[i]) {
        case PT_VAR_VOLTAGE:
            ctrl = var.ref ? static_cast<sCKTnode*>(var.ref)->number : 0;
            break;
        case PT_VAR_CURRENT: {
            const char* ref = static_cast<const char*>(var.ref);
            if (!ref) {  // already a branch number
                ctrl = PTbranchOfVariable(var);
                break;
            }
            // DeviceName returns a shared buffer that its next call overwrites, so the name is
            // copied before the lookups use it. The reference "i(v1)" gives "v1".
            const std::string device = DeviceName(ref);
            // A branch is preferred to a current function, because an unknown of the matrix can
            // carry a derivative. The name is replaced by the branch number, and the null first
            // slot tells a later setup that the lookup has been done.
            if (int branch = CKTfndBranch(ckt, device.c_str())) {
                var = sPTvariable{nullptr, reinterpret_cast<void*>(intptr_t(branch)), nullptr};
                ctrl = branch;
                break;
            }
            int type = -1;
            sGENinstance* inst = nullptr;
            if (CKTfndDev(ckt, &type, &inst, device.c_str(), nullptr, nullptr) == OK && inst) {
                const int k = DevBranchIdx(type, ref, b->GENname);
                // Leaving here also leaves the remaining variables without elements; DevBranchIdx
                // has reported the error by then.
                if (k < 0) return;
                // The sense entry's own function comes first, then the port function of the same
                // index, and last a function for a current of zero, so the variable ends up with
                // something that can be called.
                DEVcurrentFn fn = DEVices[type]->currentSense[k].current;
                if (!fn) fn = DEVices[type]->ports[k].current;
                if (!fn) fn = ZeroCurrentForIngoredDevice;
                var = sPTvariable{reinterpret_cast<void*>(fn), inst, nullptr};
            } else if (IsOnIgnoredDeviceList(device.c_str())) {
                var = sPTvariable{reinterpret_cast<void*>(&ZeroCurrentForIngoredDevice),
                                  nullptr, nullptr};
            } else {
                SpiceError("%s calls unknown device named %s", Cap(b->GENname), ref);
                return;
            }
            // The variable is now a function to call and not an unknown, so ctrl stays at -1 and
            // no element is asked for.
            tree->varTypes[i] = PT_VAR_ACCESSOR;
            SetNodeIndepent(tree, i);
            break;
        }
        case PT_VAR_ACCESSOR: SetNodeIndepent(tree, i); break;
        default: break;  // time, temp: no element
        }
        if (ctrl < 0) continue;
        // In a voltage form the derivatives belong to the branch equation, one row. In the other
        // forms the current leaves one node and enters the other, so each derivative goes into two
        // rows.
        if (b->ASRCtype == ASRC_VOLTAGE) {
            AddElement(b, spGetElement(matrix, b->ASRCbranch, ctrl));
        } else {
            AddElement(b, spGetElement(matrix, p, ctrl));
            AddElement(b, spGetElement(matrix, n, ctrl));
            // ASRCcmplxCurrent walks this list in step with the tree's variables, so it must gain
            // one entry for each node or branch variable, in the same order and with repeats kept.
            b->ASRCcontrolling =
                AddAcontrollingNode(&b->ASRCcontrolling, b->ASRCnumControlling, ctrl);
            b->ASRCnumControlling++;
        }
    }
}

// The order of the steps matters. The forms settle the type that the later tests read, the branch
// has to exist before elements in its row are requested, and the variables must be resolved before
// the derivatives are formed.
void SetupOne(MatrixFrame* matrix, sCKTcircuit* ckt, sASRCinstance* b, int* numStates) {
    const int p = b->posNode(), n = b->negNode();
    bool connected = false;

    // Forms.
    SetupForms(ckt, b, &connected);

    // Parallel conductance.
    b->ASRCgpar = 0.0;
    if ((b->ASRCgiven & ASRC_RPAR_GIVEN) && b->ASRCrpar != 0.0) {
        // A resistance form has already become ASRC_CURRENT and passes this test; a power form has
        // not and is refused.
        if (b->ASRCtype != ASRC_CURRENT) {
            SpiceError("%s: Parallel resistance is only allowed for behavioral current "
                       "sources, not voltage sources", Cap(b->GENname));
            return;
        }
        b->ASRCgpar = 1.0 / b->ASRCrpar;
        connected = true;
    } else if ((ckt->CKTflags & CKTF_GMINCURRENTS) && b->ASRCtype == ASRC_CURRENT) {
        // Without an explicit resistance, this circuit option puts gmin across a current source.
        b->ASRCgpar = ckt->CKTgmin;
    }
    if (b->ASRCgpar != 0.0) {
        // The usual four entries of a conductance between two nodes; without a conductance they
        // are not requested, which avoids needless elements in the matrix.
        b->ASRCposPosPtr = spGetElement(matrix, p, p);
        b->ASRCnegNegPtr = spGetElement(matrix, n, n);
        b->ASRCposNegPtr = spGetElement(matrix, p, n);
        b->ASRCnegPosPtr = spGetElement(matrix, n, p);
    }

    // Parallel capacitance of a current form.
    if (!(b->ASRCgiven & ASRC_V_GIVEN) && b->ASRCcpar > 0.0 && !b->ASRCcparInst)
        MakeParallelCapacitor(ckt, b);

    // Trip defaults; a zero disables the test.
    if (!(b->ASRCgiven & ASRC_TRIPDV_GIVEN)) b->ASRCtripdv = 1.0;
    if (!(b->ASRCgiven & ASRC_TRIPDT_GIVEN)) b->ASRCtripdt = 1e-6;
    // One zero is enough to turn off both tests, because both limits become infinite.
    if (b->ASRCtripdv == 0.0 || b->ASRCtripdt == 0.0)
        b->ASRCtripdv = b->ASRCtripdt = HUGE_VAL;

    // The lists start empty.
    std::free(b->ASRCelements);
    // Setup can meet an instance that already has lists. Pointer and count are reset together,
    // since AddElement and AddAcontrollingNode grow from whatever they find.
    b->ASRCelements = nullptr;
    b->ASRCnumElements = 0;
    std::free(b->ASRCcontrolling);
    b->ASRCcontrolling = nullptr;
    b->ASRCnumControlling = 0;

    // The voltage form's branch and its four structure elements.
    if (b->ASRCtype == ASRC_VOLTAGE) {
        // ASRCfindBr may have made the branch already on behalf of another device; a second one
        // would leave that device with the wrong unknown.
        if (b->ASRCbranch == 0) b->ASRCbranch = CKTmkCur(ckt, b->GENname, "branch")->number;
        AddVoltageShort(b->GENname, p, n);
        connected = true;
        const int br = b->ASRCbranch;
        AddElement(b, spGetElement(matrix, p, br));
        AddElement(b, spGetElement(matrix, n, br));
        AddElement(b, spGetElement(matrix, br, n));
        AddElement(b, spGetElement(matrix, br, p));
    }

    // The expression.
    if (!b->ASRCtree) {
        SpiceInternalError(Build::ErrorNumber(11, 87));
        return;
    }

    // Frequency table.
    if (b->ASRCfreqTable || b->ASRCfreqCount) ASRCprepareFreqTable(b);

    // Variables, derivatives and shared subexpressions.
    SetupVariables(matrix, ckt, b);
    // This has to follow SetupVariables, where device currents turn into functions without a
    // matrix column; the derivatives should see the final kinds.
    if (!b->ASRCnojacob) IFcomputeDerivs(b->ASRCtree, 1);
    // Sharing comes after the derivatives.
    if (ckt->CKToptimize && !AcOrNoiseRun) CoalescePredication(b->ASRCtree);

    // Series Thevenin resistance of the voltage form.
    b->ASRCbrBrPtr = nullptr;
    // The diagonal element of the branch row is requested just when a series resistance may be put
    // there. The floating limit concerns sources with neither terminal at ground. Otherwise the
    // pointer stays null.
    if (b->ASRCtype == ASRC_VOLTAGE &&
        (TheveninLimit != 0.0 || (FloatTheveninLimit != 0.0 && p != 0 && n != 0)))
        b->ASRCbrBrPtr = spGetElement(matrix, b->ASRCbranch, b->ASRCbranch);

    // Floating-node check.
    if (connected) {
        // A source that fixes a voltage or has a resistance ties its two nodes together. A plain
        // current source does not set the potential of either, so each is registered on its own.
        AddFloatingNodeConnection(p, n);
    } else {
        AddFloatingNode(p);
        AddFloatingNode(n);
    }

    // One state.
    b->GENstate = *numStates;
    *numStates += 1;

    // Laplace or table filter.
    if (b->hasFilter())
        LaplaceSetup(ckt, &b->ASRClaplaceState, b->ASRClaplace, b, b->GENname,
                     &b->ASRCimpulsePoints, b->ASRCnfft, &b->ASRCwindow, &b->ASRCdcGain,
                     &b->ASRCcache, b->ASRCmtol, b->ASRCimpulseFile, unsigned(b->ASRCmethod));
}

}  // namespace

// What counts is the address: it marks ASRClaplace as replaced by the table. It is not a parse
// tree and must be neither evaluated nor freed as one.
sINPparseTree* const ASRCtableMarker = reinterpret_cast<sINPparseTree*>(
    const_cast<char*>("frequency table"));

void ASRCsetup(MatrixFrame* matrix, sGENmodel* models, sCKTcircuit* ckt, int* numStates) {
    // SetupOne reads this flag, so it is set before the walk over the instances.
    AcOrNoiseRun = NeedAChack(ckt->CKTanalysisCmd) != 0;
    DEVforEach<sASRCinstance>(models,
                              [&](sASRCinstance* b) { SetupOne(matrix, ckt, b, numStates); });
    // Passing null releases the name buffer that the lookups have grown.
    DeviceName(nullptr);
}

// ---- Frequency table ---------------------------------------------------------------------

int cmpFreq(const void* a, const void* b) {
    const Real fa = static_cast<const Real*>(a)[0];
    const Real fb = static_cast<const Real*>(b)[0];
    return fa < fb ? -1 : (fa > fb ? 1 : 0);
}

// The table is converted in place to rows of frequency, decibels and radians, the layout
// LaplaceFreqEval expects. The delay is added once the phase is in radians, and sorting comes
// last, moving finished rows. On bad data the function returns before setting the marker, so the
// table does not become the transfer function.
void ASRCprepareFreqTable(sASRCinstance* b) {
    const int count = b->ASRCfreqCount;
    // A table without a row is no table: nothing could stand for the transfer function.
    if (count % 3 != 0 || count <= 0 || !b->ASRCfreqTable) {
        SpiceError("%s: Bad freq data.", Cap(b->GENname));
        return;
    }
    if (b->ASRCmagFormat == 0) b->ASRCmagFormat = ASRC_FMT_DB;
    if (b->ASRCphaseFormat == 0) b->ASRCphaseFormat = ASRC_FMT_DEG;
    const int rows = count / 3;
    Real* t = b->ASRCfreqTable;
    for (int k = 0; k < rows; ++k) {
        Real& a = t[3 * k + 1];
        Real& ph = t[3 * k + 2];
        if (b->ASRCmagFormat == ASRC_FMT_MAG) {
            // A plain magnitude of 0.1 becomes -20 dB.
            a = 20.0 * std::log10(a);
        } else if (b->ASRCmagFormat == ASRC_FMT_RI) {
            // Both parts are copied first, since a and ph refer to the table and the next line
            // overwrites the real part that the phase still needs. For 3 and 4 the result is 10
            // log10(25), about 13.98 dB, and a phase of about 0.927.
            const Real re = a, im = ph;
            a = 10.0 * std::log10(re * re + im * im);
            ph = std::atan2(im, re);
        }
    }
    // The phase from atan2 is in radians already; without this the default of degrees would scale
    // it once more.
    if (b->ASRCmagFormat == ASRC_FMT_RI) b->ASRCphaseFormat = ASRC_FMT_RAD;
    if (b->ASRCphaseFormat == ASRC_FMT_DEG)
        for (int k = 0; k < rows; ++k) t[3 * k + 2] *= M_PI / 180.0;
    // The phase grows in proportion to the frequency: a delay of 0.1 us adds about 0.628 rad at 1
    // MHz.
    if ((b->ASRCgiven2 & ASRC_DELAY_GIVEN) && b->ASRCdelay != 0.0)
        for (int k = 0; k < rows; ++k) t[3 * k + 2] += b->ASRCdelay * 2.0 * M_PI * t[3 * k];
    bool ordered = true;
    // Equal neighbouring frequencies count as ordered, so a table with a step in it is left as it
    // is.
    for (int k = 1; k < rows && ordered; ++k) ordered = !(t[3 * k] < t[3 * (k - 1)]);
    if (!ordered) {
        QuietSpiceLog("%s: Frequency table not in order of monotonic increasing frequency, "
                      "sorting...\n", Cap(b->GENname));
        struct Row {
            Real v[3];
        };
        Row* r = reinterpret_cast<Row*>(t);
        // Sorting whole rows keeps each magnitude and phase with its frequency, and the stable
        // sort keeps rows of equal frequency in the order given, which decides the direction of a
        // step.
        std::stable_sort(r, r + rows, [](const Row& x, const Row& y) {
            return cmpFreq(x.v, y.v) < 0;
        });
    }
    // The table stands for the transfer function from now on; a "laplace" given as well
    // is ignored.
    b->ASRClaplace = ASRCtableMarker;
}

// The argument is an angular frequency while the table is in hertz. Outside the table the nearest
// end row is held, without extrapolation; a missing table gives a gain of one.
sComplex LaplaceFreqEval(sASRCinstance* b, Real w) {
    const Real f = w / (2.0 * M_PI);
    const Real* t = b->ASRCfreqTable;
    const int n = b->ASRCfreqCount;
    if (!t || n < 3) return sComplex{1.0, 0.0};
    const int rows = n / 3;
    Real db, ph;
    if (f <= t[0] || rows == 1) {
        db = t[1];
        ph = t[2];
    } else if (f >= t[3 * (rows - 1)]) {
        db = t[3 * (rows - 1) + 1];
        ph = t[3 * (rows - 1) + 2];
    } else {
        int k = 0;
        while (k < rows - 1 && !(t[3 * k] <= f && f <= t[3 * (k + 1)])) ++k;
        // Reached when no interval encloses f, as for a NaN, for which all the comparisons fail.
        if (k >= rows - 1) return sComplex{1.0, 0.0};
        const Real f0 = t[3 * k], f1 = t[3 * (k + 1)];
        const Real d0 = t[3 * k + 1], d1 = t[3 * (k + 1) + 1];
        const Real p0 = t[3 * k + 2], p1 = t[3 * (k + 1) + 2];
        // Two rows of equal frequency would divide by zero, so the first of them is used.
        const Real lin = f1 != f0 ? (f - f0) / (f1 - f0) : Real(0.0);
        ph = p0 + (p1 - p0) * lin;
        // Decibels are interpolated over the logarithm of the frequency, the phase over the
        // frequency itself. Between 1 kHz at 0 dB and 100 kHz at -40 dB, 10 kHz lies halfway and
        // gets -20 dB, a factor of 0.1, while the phase has moved by 9/99 of its change. A row at
        // 0 Hz has no logarithm, so the linear fraction is used there.
        if (f0 > 0.0 && f1 > 0.0 && f1 != f0)
            db = d0 + (d1 - d0) * (std::log(f) - std::log(f0)) / (std::log(f1) - std::log(f0));
        else
            db = d0 + (d1 - d0) * lin;
    }
    const Real m = std::pow(10.0, db / 20.0);
    return sComplex{m * std::cos(ph), m * std::sin(ph)};
}

// The count is in numbers, three to a row, and the pointer remains the property of the instance.
// Without a table in use the result is null with a count of zero.
const Real* ASRCfrequencyTable(sASRCinstance* b, int* count) {
    if (!b || !b->hasTable() || !b->ASRCfreqTable) {
        if (count) *count = 0;
        return nullptr;
    }
    if (count) *count = b->ASRCfreqCount;
    return b->ASRCfreqTable;
}

// ---- Name helpers ------------------------------------------------------------------------

char* DeviceName(const char* reference) {
    // The buffer lives across calls and only grows until a null reference frees it. Each call
    // overwrites the previous result, so a caller that needs the name for longer must copy it, and
    // two threads must not call this at once.
    static char* buffer = nullptr;
    static size_t capacity = 0;
    if (!reference) {
        std::free(buffer);
        buffer = nullptr;
        capacity = 0;
        return nullptr;
    }
    const size_t need = std::strlen(reference) + 1;
    if (need > capacity) {
        buffer = static_cast<char*>(trealloc(buffer, need));
        capacity = need;
    }
    // A reference without a parenthesis yields an empty string, not null.
    buffer[0] = '\0';
    if (const char* open = std::strchr(reference, '(')) {
        const char* close = std::strchr(open + 1, ')');
        // A missing closing parenthesis takes the rest of the text. Either way the piece is
        // shorter than the reference, for which the buffer was sized.
        const size_t len = close ? size_t(close - open - 1) : std::strlen(open + 1);
        std::memcpy(buffer, open + 1, len);
        buffer[len] = '\0';
    }
    return buffer;
}

// The part before the parenthesis is compared with the device's labels: "ic(q1)" is looked up as
// "ic". The index returned serves for both the sense and the port table in SetupVariables; -1
// comes with an error message.
int DevBranchIdx(int type, const char* reference, const char* caller) {
    const sDeviceInfo* info = (type >= 0 && type < DEVmaxnum) ? DEVices[type] : nullptr;
    const size_t refLen = std::strcspn(reference, "(");
    if (info)
        for (int k = 0; k < 4 && k < kDEVcurrentSenses; ++k) {
            const char* label = info->currentSense[k].label;
            if (!label) continue;
            const size_t len = std::strcspn(label, "(");
            // Comparing lengths first keeps "i" from matching "ic" and bounds the loop over the
            // characters.
            if (len != refLen) continue;
            bool same = true;
            // Only the label's capitals are folded: references are lower case by then.
            for (size_t c = 0; c < len && same; ++c) {
                const unsigned char l = static_cast<unsigned char>(label[c]);
                same = char(std::isupper(l) ? std::tolower(l) : l) == reference[c];
            }
            if (same) return k;
        }
    // The extended build names the current as the expression wrote it.
    SpiceError("%s: Unknown device current, %s, called", Cap(caller),
               Build::kExtended ? reference : Cap(reference));
    return -1;
}

int* AddAcontrollingNode(int** list, int n, int node) {
    *list = static_cast<int*>(trealloc(*list, sizeof(int) * size_t(n + 2)));
    (*list)[n] = node;
    // The caller keeps the count and must raise it itself, as SetupVariables does; otherwise the
    // next call would overwrite this entry.
    return *list;
}

}  // namespace SPICE_NS

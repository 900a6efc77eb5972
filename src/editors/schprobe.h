// What a probe on a schematic plots: the plot expression and the kind code (which selects the
// cursor) of a point of the sheet, the names of device and pin currents, the direction of a
// device's current on the drawing, voltage differences, and the hand-over of a finished
// probe to the waveform viewer's entry point. Names in expressions are the sheet's
// hierarchical names (its document's mangling).
#pragma once

#include <cstdint>
#include <string>

#include "editors/schhierarchy.h"
#include "editors/schviewstate.h"
#include "schematic/records.h"
#include "waveform/rawdataset.h"

// Kind codes of a probe; 16 is added when several array elements match and the caller lets
// the user pick one.
enum : int {
    kProbeNothing = 0,
    kProbeVoltage = 1,
    kProbeReference = 2,     // on the reference marker
    kProbePower = 3,
    kProbeWireSlanted = 4,
    kProbeWireLevel = 5,
    kProbeWirePlumb = 6,
    kProbeCurrent = 7,       // direction on the drawing unknown
    kProbeCurrentUp = 8,
    kProbeCurrentDown = 9,
    kProbeCurrentLeft = 10,
    kProbeCurrentRight = 11,
    kProbePinCurrent = 12,
    kProbeSeveral = 16,
};

// The modifier bits that turn a component probe into a power probe and a wire probe into a
// wire-current probe: Shift, Control, Option, Command, Function.
constexpr uint32_t kProbeModifierMask = 0x9e0000;

// Directions of CurrentDirection.
enum : int { kCurrentLeft = 1, kCurrentRight = 2, kCurrentUp = 64, kCurrentDown = 128 };

// What a probe reads: the results to plot and the sheet's place in its hierarchy.
struct SchProbeSource {
    CRawSimDataSet* data = nullptr;           // the top-level schematic's results; null: none
    const SchHierarchy* hierarchy = nullptr;  // null: a top-level sheet, names as they are

    std::string Net(const char* net) const;
    std::string Component(const char* name) const;
};

// The probe at a sheet point: fills the expression and returns the code (0 with an empty
// expression when nothing can be plotted).
int IsXprobeable(const SchViewState& view, const SchProbeSource& source, std::string* expression,
                 sPoint point, uint32_t modifiers);
// The same at a view point.
int IsXprobeableAtViewPoint(const SchViewState& view, const SchProbeSource& source,
                            std::string* expression, CanvasPoint viewPoint, uint32_t modifiers);
// A reference net is set and the point lies within 7 units of its marker in x and y.
bool HitReferenceProbe(const SchViewState& view, sPoint point);

// Where the probe markers are drawn: the reference marker (shown while a reference net is
// set) with its image's lower-left corner at the view point of the reference location; the
// active marker of a differential probe being dragged (shown while its start net is set) one
// point below the view point where it started. Both images are drawn size × size: the
// cursor size when it is not 0, else the image's own.
struct ProbeMarker {
    bool shown = false;
    CanvasPoint lowerLeft{};
    double size = 0.0;
};
ProbeMarker ReferenceMarker(const SchViewState& view, int cursorSize, double imageSize);
ProbeMarker ActiveProbeMarker(const SchViewState& view, int cursorSize, double imageSize);

// The current of the component (pin 0) or of its pin of that SPICE order, under the name
// given (the hierarchical one); *isPinCurrent tells which the name is.
void CurrentName(std::string* out, const sComp* comp, const char* name, uint32_t pin,
                 bool* isPinCurrent);
// The direction on the drawing (kCurrentLeft ...) of the current CurrentName names for pin
// 0; 0 when unknown.
int CurrentDirection(const sComp* comp);
// How the symbol's first two pins lie: 1 above each other (first on top), 2 (first below),
// 3 side by side (first left), 4 (first right); 0 otherwise.
int SymbolDrawnCase(const sComp* comp, char letter);
// The voltage from net a to net b; false (nothing) for equal names or two grounds.
bool Vdiff(std::string* out, const char* a, const char* b);

// The viewer's entry point for probes: it receives each expression to plot as a trace of
// the given kind. The waveform viewer implements it.
enum class ProbeTrace { Voltage, Current, Power };
class ProbeSink {
public:
    virtual ~ProbeSink() = default;
    virtual void Xprobe(const std::string& expression, ProbeTrace trace) = 0;
};
// Hands a finished probe to the sink: codes 1 (voltage), 3 (power) and 4 to 12 (currents).
// False for the codes the caller handles itself: 0, 2 (the reference marker) and those with
// 16 added (the user first picks an element).
bool HandProbeToSink(int code, const std::string& expression, ProbeSink* sink);

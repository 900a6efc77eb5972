// What the cursor readout windows show, free of widgets: the real readout (transient, DC sweep
// ...) and the complex readout (AC) as texts with their enabled and shown states, worked out
// from the view's enabled cursors. The windows copy these into their fields.
#pragma once

#include <string>

class RawView;

// "-- N/A --": the text of a field that has no value (such a field is disabled).
extern const char* const kReadoutNA;

struct ReadoutField {
    std::string text;
    bool enabled = true;
    bool shown = true;
};
struct ReadoutButton {
    bool on = false;
    bool enabled = true;
    bool shown = true;
};

struct RealReadout {
    ReadoutField name[2], horz[2], vert[2];
    ReadoutField dHorz, dVert, slope, freq;  // freq.shown also shows or hides its label
};

struct CplxCursorFields {
    ReadoutField name, freq, mag, phase, delay;
    std::string freqLabel, magLabel, phaseLabel, delayLabel;
    bool delayLabelShown = true;
    ReadoutButton magButton, phaseButton, delayButton;
};
struct CplxReadout {
    CplxCursorFields cursor[2];
    ReadoutField dFreq, dMag, dPhase, dDelay;
    std::string dFreqLabel, dMagLabel, dPhaseLabel;
    bool dDelayLabelShown = true;
};

// Which readout the view shows: 0 none (both hidden: no data set or no cursor on), 1 the real
// one, 2 the complex one.
int CursorReadoutKind(RawView* view);
RealReadout UpdateRealReadout(RawView* view);
// Also corrects and writes back which quantity each complex cursor follows (state bit 0x20)
// where its pane no longer plots that quantity.
CplxReadout UpdateCplxReadout(RawView* view);

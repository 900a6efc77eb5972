// Integration of one trace over the part of the data a pane shows between its horizontal
// limits: the average and RMS (or the energy of a power trace) of real data, the total RMS of a
// noise density, the equivalent bandwidths of an AC magnitude. The result carries the texts the
// three display sheets show, or the message that refuses the integration.
#pragma once

#include <cstdint>
#include <string>

class CRawSimDataSet;

// What the pane says about the trace's view.
struct IntegrationView {
    double xl = 0, xh = 0;     // the horizontal limits
    bool parametric = false;   // a parametric horizontal axis
    int representation = 0;    // complex data: 1 is a Nyquist plot
    bool eyeDiagram = false;
    std::string xUnit;         // the horizontal axis's unit text
    std::string yUnit;         // the unit text of the trace's axis
};

struct IntegrationTrace {
    int var = -1;              // the data set's variable, when there is no expression
    std::string name;
    std::string expression;    // non-empty: the trace is this plot expression
};

struct IntegrationResult {
    enum Kind { Nothing, Message, Waveform, Noise, Bandwidth } kind = Nothing;
    std::string message;
    // The sheets' texts.
    std::string title, start, end;
    std::string ave, rms;                    // waveform
    bool noRMS = false, energy = false;      // waveform
    std::string total;                       // noise
    std::string reference, bw, powerBW;      // bandwidth
    // The sums behind them.
    double S1 = 0, S2 = 0, W = 0;
    uint64_t n = 0;
    double startX = 0, endX = 0;
    double Pmax = 0, fmax = 0;
};

IntegrationResult IntegrateTrace(CRawSimDataSet* set, const IntegrationView& view,
                                 const IntegrationTrace& trace);

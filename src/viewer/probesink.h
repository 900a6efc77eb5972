// The schematic's probes reach the waveform view here: each probed name or expression becomes a
// trace of the active pane (the axes of other units keep their scaling; the same name probed
// again is shown alone).
#pragma once

#include "editors/schprobe.h"
#include "viewer/rawview.h"

class WaveformProbeSink : public ProbeSink {
public:
    explicit WaveformProbeSink(RawView& view) : m_view(view) {}
    void Xprobe(const std::string& expression, ProbeTrace) override { m_view.Xprobe(expression.c_str()); }

private:
    RawView& m_view;
};

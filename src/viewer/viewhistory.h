// Saved states of all panes: the entries of the view history and the content of one section
// of a plot settings file. A PaneState copies the persistent settings of one pane (owned copies
// of its texts and arrays); adopting a state rebuilds the panes from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "viewer/records.h"

class PaneState {
public:
    PaneState();  // the default: everything 0 except 2 eye periods and the axis defaults
    explicit PaneState(const sPane* pane);
    ~PaneState();
    PaneState(const PaneState&) = delete;
    PaneState& operator=(const PaneState&) = delete;

    void RestorePaneState(sPane* pane) const;
    AxisInfo* FindAxis(const char* units);
    // One pane block of a plot settings file, up to its closing brace without a line end.
    void WritePaneState(std::string& out) const;

    AxisInfo m_fixedAxis[kMaxYaxes];
    int32_t m_Representation = 0;
    int32_t m_Ntraces = 0;
    sTrace* m_traces = nullptr;
    double m_Ylow[kMaxYaxes] = {}, m_Yhigh[kMaxYaxes] = {}, m_Ygrid[kMaxYaxes] = {};
    int32_t m_NdigitsY[kMaxYaxes] = {};
    char m_Xmult = 0;
    char m_Ymult[kMaxYaxes] = {};
    int32_t m_NdigitsX = 0;
    int32_t m_GridStyle = 0, m_PltMag = 0, m_PltPhi = 0, m_PltPhiWrapped = 0, m_PltDel = 0, m_PltReal = 0,
            m_PltImag = 0;
    int32_t m_LogY[kMaxYaxes] = {};
    int32_t m_LargePixels = 0;
    double m_Xlow = 0, m_Xhigh = 0, m_Xgrid = 0;
    int32_t m_LogX = 0, m_NeyeDiagPeriods = 2, m_EyeDiagram = 0;
    double m_EyeBaudRate = 0, m_EyeDiagDelay = 0, m_TeyeStart = 0, m_TeyeEnd = 0;
    char* m_Parametric = nullptr;
    int32_t m_Nlines = 0;
    sAnnoLine* m_lines = nullptr;
    int32_t m_Narrows = 0;
    sAnnoArrow* m_arrows = nullptr;
    int32_t m_Nrects = 0;
    sAnnoRect* m_rects = nullptr;
    int32_t m_Ncircles = 0;
    sAnnoCircle* m_circles = nullptr;
    int32_t m_Ntexts = 0;
    sAnnoText* m_texts = nullptr;
};

class RawViewState {
public:
    RawViewState() = default;
    RawViewState(int activePane, int Npanes, const sPane* const* panes);
    ~RawViewState();
    RawViewState(const RawViewState&) = delete;
    RawViewState& operator=(const RawViewState&) = delete;

    bool LockedHorizontal() const;
    // Reads the section of the plot name from a plot settings file into this (emptied) state:
    // null on success, else the failure text.
    const char* ReadViewState(FILE* file, const char* plotName);

    PaneState** m_paneState = nullptr;
    int32_t m_Npanes = 0;
    int32_t m_activePane = 0;

private:
    void Empty();
    void MakePanes(int n);
};

// The duplicated annotation arrays of a pane or a state.
sAnnoShape* CopyShapes(const sAnnoShape* from, int n);
sAnnoText* CopyTexts(const sAnnoText* from, int n);

/*
 * Ties one waveform file to its view: it loads the data and the step table, applies plot settings,
 * and feeds in points while a simulation runs. Opening replaces the data set the view points to,
 * and ApplyInitialSettings then sets up the panes from a settings file or by autoranging. A live
 * run goes through MarchRestart, YouAreMarching, repeated MarchUpdate calls and MarchFinish. The
 * document owns the data set and the step table; the view only borrows the data.
 */
#include "viewer/waveformdoc.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/miscutil.h"
#include "viewer/paneengine.h"
#include "viewer/plotsettings.h"
#include "viewer/viewhistory.h"
#include "waveform/rawdataset.h"
#include "waveform/stepinfo.h"

namespace {

void FreeSteps(sStepInfo* s) {
    if (!s) return;
    for (int i = 0; i < s->nParams; i++) std::free(s->names[i]);
    std::free(s->names);
    std::free(s->values);
    std::free(s);
}

bool EndsWith(const std::string& s, const char* ext) {
    const size_t n = std::strlen(ext);
    // The size test comes first, as a shorter text would put the pointer before its start.
    return s.size() >= n && cieq(s.c_str() + s.size() - n, ext);
}

}  // namespace

// The callback captures this, so it is valid only as long as the document stays at its address.
WaveformDocument::WaveformDocument() {
    // The view's pauses hold a run only while this document is the one it feeds.
    m_view.m_isRunning = [this] { return m_marching; };
}

WaveformDocument::~WaveformDocument() { FreeData(); }

void WaveformDocument::FreeData() {
    // The view lets go first, so that it never points to a deleted data set.
    m_view.m_data = nullptr;
    delete m_rawSimData;
    m_rawSimData = nullptr;
    FreeSteps(m_stepinfo);
    m_stepinfo = nullptr;
}

std::string WaveformDocument::SiblingPath(const std::string& path, const char* extension) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory: "/a.b/run" becomes "/a.b/run.log", while
    // "/a/run.raw" becomes "/a/run.log".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + extension;
    return path.substr(0, dot) + extension;
}

// The old data is gone even when opening fails. If the path is unusable or the file cannot be
// opened, m_path keeps its former value; after a failed read it already names the new file.
bool WaveformDocument::OpenWaveFile(const char* path, const PinNameTables* pins) {
    FreeData();
    // The length must leave room for the terminator in the set's fixed path field, or the copy
    // below would be cut short.
    if (!path || std::strlen(path) >= sizeof(CRawSimDataSet::m_path)) return false;
    bool notRegular = false;
    FILE* f = efopenRegular(path, "rb", &notRegular);
    if (!f) return false;
    m_path = path;
    m_view.m_dataPath = path;
    m_PlotSettingsFile = DefaultPlotSettingsPath(m_path, &m_ownPlotSettings);
    auto* set = new CRawSimDataSet();
    std::snprintf(set->m_path, sizeof set->m_path, "%s", path);
    if (set->ReadRawSimDataSet(f)) {
        m_rawSimData = set;
    } else {
        delete set;
    }
    std::fclose(f);
    // Named before the panes and the open dialogs look at the data: a plotted pin current
    // keeps its trace.
    if (pins) AnnotateSubcktPinNames(*pins);
    if (m_rawSimData && (m_rawSimData->m_flags & RAW_STEPPED))
        m_stepinfo = ReadSteps(SiblingPath(m_path, ".log").c_str());
    m_unInitialedFFTfile = EndsWith(m_path, ".fft") || EndsWith(m_path, ".imp");
    m_view.m_data = m_rawSimData;
    // The view starts with one pane, set up from the first data it shows.
    if (m_rawSimData && !m_view.m_Npanes) m_view.AddPane();
    if (m_view.m_dataReplaced) m_view.m_dataReplaced();
    return m_rawSimData != nullptr;
}

bool WaveformDocument::ReloadSimData(const PinNameTables* pins) {
    struct stat st;
    // Checked before anything is freed, so a missing or still empty file leaves the loaded data in
    // place.
    if (m_path.empty() || stat(m_path.c_str(), &st) != 0 || st.st_size == 0) return false;
    // A copy, because OpenWaveFile assigns m_path while its argument is in use.
    const std::string path = m_path;
    OpenWaveFile(path.c_str(), pins);
    for (auto& p : m_view.m_Pane) ReInitPane(p.get(), m_rawSimData);
    return true;
}

void WaveformDocument::ApplyInitialSettings() {
    if (!m_rawSimData) return;
    if (m_ownPlotSettings) {
        bool notRegular = false;
        if (FILE* f = efopenRegular(m_PlotSettingsFile.c_str(), "rb", &notRegular)) {
            RawViewState state;
            // ReadViewState returns null on success. Adopting copies the state into the panes, so
            // the local one may end with this block.
            if (!state.ReadViewState(f, m_rawSimData->m_plotName ? m_rawSimData->m_plotName : ""))
                m_view.AdoptState(&state, true);
            std::fclose(f);
            // The columns the adopted panes plot (at least the abscissa, when the file held no
            // section of this plot) are read now, so that the first drawing shows them.
            m_view.ReadMissingTraces();
            return;
        }
    }
    // The columns are read before Autorange, which needs their values to find limits.
    m_rawSimData->ReadMissingPaneTraces(false);
    m_view.Autorange();
}

std::string WaveformDocument::SavePlotSettings(const std::string& path) {
    // The remembered settings file changes only on success, so ReloadPlotSettings goes on using
    // the last one that worked.
    const std::string err = SavePlotSetting(&m_view, path);
    if (err.empty()) {
        m_PlotSettingsFile = path;
        m_ownPlotSettings = true;
    }
    return err;
}

std::string WaveformDocument::OpenPlotSettings(const std::string& path) {
    const std::string err = LoadPlotSetting(&m_view, path);
    if (err.empty()) {
        m_PlotSettingsFile = path;
        m_ownPlotSettings = true;
    }
    return err;
}

bool WaveformDocument::ReloadPlotSettings() {
    return m_rawSimData && !m_PlotSettingsFile.empty() && LoadPlotSetting(&m_view, m_PlotSettingsFile).empty();
}

bool WaveformDocument::IsNoiseData() const { return m_rawSimData && m_rawSimData->IsNoiseAnal(); }

bool WaveformDocument::IsPlotable(const char* expr) { return m_view.IsPlotable(expr); }

const char* WaveformDocument::FirstTraceName() const {
    // Variable 0 is the abscissa, so a trace needs at least two variables.
    if (!m_rawSimData || m_rawSimData->m_nVars < 2) return nullptr;
    const char* name = m_rawSimData->m_vars[1].displayName;
    return name && *name ? name : nullptr;
}

// The list is the instance name, then its pin names in port order, ended by null. If the second
// port's field is 2, instance X1 with second pin out turns "Ix(X1:2)" into "Ix(X1:out)", with
// lookup name "x1:out".
void WaveformDocument::AnnotateSubcktPinNames(const char* const* list) {
    if (!list || !list[0] || !*list[0] || !m_rawSimData) return;
    const char* instance = list[0];
    const char* ports = m_rawSimData->FindBackAnnoInfo(instance);
    if (!ports) return;
    for (int k = 1; list[k]; k++) {
        // Read even when the pin name is empty, so that pins and ports stay in step.
        const std::string word = GetField(&ports);
        const char* pin = list[k];
        if (!*pin || m_rawSimData->m_nVars < 2) continue;
        const std::string generic = "Ix(" + std::string(instance) + ":" + word + ")";
        for (uint32_t v = 1; v < m_rawSimData->m_nVars; v++) {
            sVariableProperties& var = m_rawSimData->m_vars[v];
            // The mark stops a second renaming: if port 1's pin is called 2, its new name would
            // otherwise match port 2.
            if (var.annotated || !var.displayName || !cieq(var.displayName, generic.c_str())) continue;
            std::free(var.displayName);
            var.displayName = copy(("Ix(" + std::string(instance) + ":" + pin + ")").c_str());
            std::free(var.lookupName);
            std::string lookup = std::string(instance) + ":" + pin;
            for (char& c : lookup)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            var.lookupName = copy(lookup.c_str());
            var.annotated = 1;
            break;
        }
    }
}

void WaveformDocument::AnnotateSubcktPinNames(const PinNameTables& pins) {
    for (const std::vector<std::string>& table : pins) {
        std::vector<const char*> list;
        list.reserve(table.size() + 1);
        for (const std::string& name : table) list.push_back(name.c_str());
        // The terminator also covers an empty table, whose list then starts with null and is
        // ignored.
        list.push_back(nullptr);
        AnnotateSubcktPinNames(list.data());
    }
}

std::string WaveformDocument::FitStatusText(const char* text, double width, const TextMetrics& metrics,
                                            const CanvasFont& font) {
    std::string s = text ? text : "";
    // Both the whole and the shortened text must leave the width of the dots free. At one unit per
    // character and width 13, room is 10, so 12 characters become 7 and the dots.
    const double room = width - metrics.Width(font, "...");
    if (metrics.Width(font, s) <= room) return s;
    s += "...";
    while (s.size() >= 7 && s.size() > 3 && metrics.Width(font, s) > room) s.erase(s.size() - 4, 1);
    return s;
}

WaveformDocument::MenuState WaveformDocument::ConfigureMenu(const sPane* pane) const {
    MenuState m;
    // The last pane cannot be deleted.
    m.deletePane = m_view.m_Npanes >= 2;
    if (pane) {
        m.gridChecked = pane->m_GridStyle;
        m.dataPointsChecked = pane->m_LargePixels;
        m.selectSteps = m_rawSimData && (m_rawSimData->m_flags & RAW_STEPPED);
        m.fft = m_rawSimData != nullptr;
        m.drawing = pane->m_NYaxes >= 1;
    }
    m.lockHorzChecked = m_view.m_lockHorzAxis;
    return m;
}

bool WaveformDocument::MarchRestart(const char* path, const PinNameTables* pins) {
    // Copied now, because OpenWaveFile deletes the set that holds the name.
    const std::string oldPlot = m_rawSimData && m_rawSimData->m_plotName ? m_rawSimData->m_plotName : "";
    const std::string file = path ? path : "";
    OpenWaveFile(file.c_str(), pins);
    if (!m_rawSimData) return false;
    const char* plot = m_rawSimData->m_plotName;
    // Case is ignored, and a plot without a name counts as unchanged. The first named plot after
    // no data counts as changed.
    const bool changed = plot && strcasecmp(plot, oldPlot.c_str()) != 0;
    if (m_view.m_closeSheets) m_view.m_closeSheets();
    m_view.ReInitPanes(changed);
    m_view.m_state = (m_view.m_state & ~kStateLivePoints) | kStateFitAtEnd;
    return true;
}

void WaveformDocument::YouAreMarching() {
    m_marching = true;
    m_view.m_state &= ~kStateLivePoints;
}

// Appends count records laid end to end. A true result from the append goes straight back and the
// view is not advanced; otherwise the view gets the newest abscissa and the result is false.
bool WaveformDocument::MarchUpdate(unsigned long count, const void* records, double tmax) {
    if (!m_rawSimData || !records || !count) return false;
    // A complex record is every variable as two doubles, the block's own layout: it is
    // appended whole. The newest abscissa is the first number of the last record either way.
    const bool grew = m_rawSimData->IsComplex()
                          ? m_rawSimData->AppendSomeComplexData(count, static_cast<const char*>(records))
                          : m_rawSimData->AppendSomeData(count, static_cast<char*>(const_cast<void*>(records)));
    if (grew) return true;
    // With 3 records of 24 bytes the last one starts at byte 48. A count of 0 was turned away
    // above, as count - 1 would wrap around.
    const char* last = static_cast<const char*>(records) + (count - 1) * m_rawSimData->m_recordSize;
    double x;
    // The bytes are copied because the buffer need not be aligned for a double.
    std::memcpy(&x, last, sizeof x);
    m_view.MarchUpdate(x, tmax);
    return false;
}

void WaveformDocument::MarchFinish() {
    // Cleared first, so that the view's m_isRunning already answers false while it finishes.
    m_marching = false;
    m_view.MarchFinish([this] { ReloadPlotSettings(); });
}

uint64_t WaveformDocument::PointsHeld() const { return m_rawSimData ? m_rawSimData->m_nPoints : 0; }

// Fuzz target: a plot settings file through its reader, the state it gives adopted into a view
// over a small transient and a small AC data set, the colours distributed, the labels sized and
// the settings written back.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/canvas.h"
#include "foundation/miscutil.h"
#include "fuzz_files.h"
#include "viewer/paneengine.h"
#include "viewer/plotsettings.h"
#include "viewer/rawview.h"
#include "viewer/viewhistory.h"
#include "waveform/rawdataset.h"

namespace {

// The font is ignored and text is 7 wide per byte, so "V(a)" measures 28. Label layout then needs
// no real font and gives repeatable sizes.
class Metrics : public TextMetrics {
public:
    double Width(const CanvasFont&, std::string_view t) const override { return 7.0 * double(t.size()); }
    double Ascent(const CanvasFont&) const override { return 10; }
    double Descent(const CanvasFont&) const override { return 3; }
    double LineSpacing(const CanvasFont&) const override { return 14; }
};

// Four points of time, V(a), V(b), I(R1) (or frequency and V(a) for AC).
CRawSimDataSet* MakeSet(bool complex) {
    auto* d = new CRawSimDataSet();
    const char* names[] = {complex ? "frequency" : "time", "V(a)", "V(b)", "I(R1)"};
    const char* types[] = {complex ? "frequency" : "time", "voltage", "voltage", "current"};
    // The three tables share an index and only their first nv entries are read, so AC takes
    // frequency and V(a) and leaves the rest.
    const uint32_t kinds[] = {complex ? VAR_FREQUENCY : VAR_TIME, VAR_VOLTAGE, VAR_VOLTAGE, VAR_CURRENT};
    const uint32_t nv = complex ? 2 : 4, np = 4;
    d->m_plotName = copy(complex ? "AC Analysis" : "Transient Analysis");
    // The flags must agree with the layout built below: one block of sComplex for the complex set,
    // one array of double per variable for the real set.
    d->m_flags = complex ? RAW_COMPLEX | RAW_FORWARD | RAW_LOG : RAW_REAL | RAW_FORWARD | RAW_DOUBLE;
    d->m_nVars = nv;
    d->m_vars = static_cast<sVariableProperties*>(tmalloc(nv * sizeof(sVariableProperties)));
    for (uint32_t v = 0; v < nv; v++) {
        d->m_vars[v].displayName = copy(names[v]);
        d->m_vars[v].lookupName = copy(names[v]);
        d->m_vars[v].type = copy(types[v]);
        d->m_vars[v].flags = kinds[v];
    }
    d->m_nPoints = np;
    if (complex) {
        auto* block = static_cast<sComplex*>(tmalloc(np * nv * sizeof(sComplex) + 16));
        for (uint32_t p = 0; p < np; p++) {
            // Values lie point by point, variable v of point p at p * nv + v. Point 2 puts 100 in
            // block[4] and 1/3 - 0.2i in block[5].
            block[p * nv] = {std::pow(10.0, p), 0};
            block[p * nv + 1] = {1.0 / (1 + p), -0.1 * p};
        }
        d->m_data = block;
    } else {
        void** cols = static_cast<void**>(tmalloc(nv * sizeof(void*)));
        for (uint32_t v = 0; v < nv; v++) {
            auto* c = static_cast<double*>(tmalloc(np * sizeof(double) + 8));
            // Column 0 is time, 0 to 3 ms in 1 ms steps, so it rises strictly; column 1 at point 2
            // holds sin(3).
            for (uint32_t p = 0; p < np; p++) c[p] = v == 0 ? p * 1e-3 : std::sin(p + v);
            cols[v] = c;
        }
        d->m_data = cols;
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput("f.plt", data, size);
    static Metrics metrics;
    for (bool complex : {false, true}) {
        CRawSimDataSet* set = MakeSet(complex);
        {
            // The view keeps a bare pointer to the set, so this inner block ends its life before
            // the set is deleted.
            RawView view;
            view.m_data = set;
            view.m_metrics = &metrics;
            view.AddPane();
            // An empty string means the settings were loaded; with any other result the view is
            // dropped unused.
            if (LoadPlotSetting(&view, path).empty()) {
                view.DivyUpColors();
                for (auto& pane : view.m_Pane) {
                    AutoRange(pane.get(), set, 0);
                    CalcLabelSizes(pane.get(), set);
                    ArrangeTraceLabels(pane.get(), 600, 10);
                }
                // The snapshot comes first so that undo runs with a state just recorded; the save
                // then writes whatever undo leaves.
                view.HistorySnapShot();
                view.undo();
                (void)SavePlotSetting(&view, fuzz::Folder() + "/out.plt");
            }
        }
        delete set;
    }
    return 0;
}

// Small-signal analyses on circuits built in memory: sources with AC values, capacitors, a
// test element that can claim to be nonlinear, a raw file in a temporary folder and a reader
// of its text form.
#pragma once

#include "ckt_fixture.h"

#include "spice/ckt/acan.h"
#include "spice/ckt/noisean.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/dev/vsrc/vsrcdefs.h"
#include "spice/fte/outplot.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/sparse/spmatrix.h"
#include "spice/spice/runstate.h"

#include <complex>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace ckttest {

// ---- Test element: admittance j w C between terminals 1 and 2, open at DC ------------------
//
// It sits in the slot of a family that no service of the tested code walks, so that nothing
// reads its instances as that family's.

struct sTCinstance : sGENinstance {
    Real C;  // F
    Real* pp;
    Real* nn;
    Real* pn;
    Real* np;
};

// When set, the test element's family claims to be nonlinear (the circuit then gets an
// operating point before its small-signal sweep).
inline bool& TCnonlinear() {
    static bool value = false;
    return value;
}

inline sDeviceInfo MakeTestCapacitor() {
    sDeviceInfo d = circuittest::TwoTerminalFamily<sTCinstance>();
    d.nonlinear = [](sGENmodel*) { return TCnonlinear(); };
    d.load = [](sGENmodel*, sCKTcircuit*, sQZthreadState*) {};
    d.acLoad = [](sGENmodel* models, sCKTcircuit* ckt) {
        for (sGENmodel* m = models; m; m = m->GENnextModel)
            for (sGENinstance* g = m->GENinstances; g; g = g->GENnextInstance) {
                auto* i = static_cast<sTCinstance*>(g);
                const Real b = ckt->CKTomega * i->C;
                i->pp[1] += b;
                i->nn[1] += b;
                i->pn[1] -= b;
                i->np[1] -= b;
            }
    };
    d.convTest = [](sGENmodel*, sCKTcircuit*, sQZthreadState*) {};
    return d;
}

// ---- The raw file's text form --------------------------------------------------------------

struct RawPlot {
    std::string header;
    std::vector<std::string> names;  // in column order, the scale first
    // points[k][column]: complex plots as written, real plots with imaginary parts 0.
    std::vector<std::vector<std::complex<double>>> points;

    // The column of a variable; a name also finds its voltage form "V(name)".
    int Column(const std::string& name) const {
        for (size_t i = 0; i < names.size(); i++)
            if (names[i] == name || names[i] == "V(" + name + ")") return int(i);
        ADD_FAILURE() << "no variable " << name;
        return 0;
    }
};

// The first plot of a text raw file.
inline RawPlot ReadRawText(const std::string& path) {
    RawPlot plot;
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const size_t vars = text.find("Variables:\n");
    const size_t values = text.find("Values:\n");
    if (vars == std::string::npos || values == std::string::npos) {
        ADD_FAILURE() << "no text raw plot in " << path;
        return plot;
    }
    plot.header = text.substr(0, vars);
    std::istringstream vl(text.substr(vars + 11, values - vars - 11));
    for (std::string line; std::getline(vl, line);) {
        std::istringstream fields(line);
        std::string index, name;
        if (fields >> index >> name) plot.names.push_back(name);
    }
    // The values end where the next plot's header begins.
    const size_t next = text.find("Title:", values);
    std::istringstream vs(text.substr(values + 8, next == std::string::npos ? std::string::npos
                                                                             : next - values - 8));
    for (std::string token; vs >> token;) {
        std::vector<std::complex<double>> point;
        for (size_t c = 0; c < plot.names.size() && vs >> token; c++) {
            const size_t comma = token.find(',');
            double re = std::strtod(token.c_str(), nullptr), im = 0.0;
            if (comma != std::string::npos) im = std::strtod(token.c_str() + comma + 1, nullptr);
            point.emplace_back(re, im);
        }
        if (point.size() == plot.names.size()) plot.points.push_back(point);
        // The next token read by the outer loop is the next point's index.
    }
    return plot;
}

// ---- Fixture -------------------------------------------------------------------------------

class SmallSignalTest : public CircuitTest {
protected:
    static constexpr int kTestType = DEV_MES;

    void SetUp() override {
        CircuitTest::SetUp();
        DoTopologyChecking = 0;
        saved_ = DEVices[kTestType];
        test_ = MakeTestCapacitor();
        DEVices[kTestType] = &test_;
        TCnonlinear() = false;
        circuittest::SetTestTolerances(ckt);
        ckt->CKTdcMaxIter = 100;
        ckt->CKTplotWinSize = 0;  // every point written as computed
        char pattern[] = "/tmp/corvena_ac_XXXXXX";
        dir_ = mkdtemp(pattern) ? pattern : "/tmp";
        savedAscii_ = AsciiRawFile;
        AsciiRawFile = true;
        std::snprintf(ft_rawfile, sizeof ft_rawfile, "%s/run.raw", dir_.c_str());
        CancelSpiceRun = 0;
    }
    void TearDown() override {
        if (CurrentPlot) AbandonCurrentPlot();
        if (rawfileFp) std::fclose(rawfileFp);
        rawfileFp = nullptr;
        AsciiRawFile = savedAscii_;
        std::remove(RawPath().c_str());
        std::remove(OpRawPath().c_str());
        rmdir(dir_.c_str());
        CircuitTest::TearDown();
        DEVices[kTestType] = saved_;
        TCnonlinear() = false;
        CancelSpiceRun = 0;
        TheJob = nullptr;
    }

    // Closes the raw file and removes it: the next plot starts a new file.
    void ResetRaw() {
        if (rawfileFp) std::fclose(rawfileFp);
        rawfileFp = nullptr;
        std::remove(RawPath().c_str());
    }

    std::string RawPath() const { return dir_ + "/run.raw"; }
    std::string OpRawPath() const { return dir_ + "/run.op.raw"; }

    sGENinstance* Param(sGENinstance* inst, int type, const char* keyword, Real value) {
        uIFvalue v;
        v.rValue = value;
        EXPECT_EQ(0, CKTparam(inst, ParmId(type, keyword), &v)) << keyword;
        return inst;
    }
    sVSRCinstance* VSource(const char* name, const char* p, const char* n, Real dc,
                           Real acMag = 0.0) {
        auto* v = Param(Element(DEV_VSRC, name, {p, n}), DEV_VSRC, "dc", dc);
        if (acMag != 0.0) Param(v, DEV_VSRC, "acmag", acMag);
        return static_cast<sVSRCinstance*>(v);
    }
    sISRCinstance* ISource(const char* name, const char* p, const char* n, Real dc,
                           Real acMag = 0.0) {
        auto* s = Param(Element(DEV_ISRC, name, {p, n}), DEV_ISRC, "dc", dc);
        if (acMag != 0.0) Param(s, DEV_ISRC, "acmag", acMag);
        return static_cast<sISRCinstance*>(s);
    }
    sGENinstance* Capacitor(const char* name, const char* a, const char* b, Real farads) {
        return Param(Element(DEV_CAP, name, {a, b}), DEV_CAP, "capacitance", farads);
    }
    sTCinstance* TestElement(const char* name, const char* a, const char* b, Real farads) {
        auto* c = static_cast<sTCinstance*>(Element(kTestType, name, {a, b}, "test"));
        c->C = farads;
        return c;
    }

    // Setup and temperature; "" or the fatal text.
    std::string Build() {
        return FatalText([&] {
            CKTsetup(ckt);
            CKTtemp(ckt);
        });
    }

    // A job of that analysis, made as the parser makes it, and the running job.
    template <typename Job>
    Job* NewJob(int type, const char* name) {
        ckt->CKTanalysisCmd = nullptr;
        auto* job = static_cast<Job*>(CKTnewAnal(ckt, type, name, nullptr, name));
        std::free(ckt->CKTanalysisCmd);
        ckt->CKTanalysisCmd = nullptr;
        jobs_.push_back(job);
        ckt->CKTcurJob = job;
        TheJob = job;
        return job;
    }

    // Runs fn with the unwind target armed; the fatal text, the result in *rc.
    std::string Run(const std::function<int()>& fn, int* rc) {
        *rc = -1;
        return FatalText([&] { *rc = fn(); });
    }

    sCKTcircuit* Circuit() { return ckt; }

private:
    sDeviceInfo* saved_ = nullptr;
    sDeviceInfo test_{};
    std::string dir_;
    bool savedAscii_ = false;
    std::vector<sJOB*> jobs_;

public:
    ~SmallSignalTest() override {
        for (sJOB* j : jobs_) std::free(j);
    }
};

}  // namespace ckttest

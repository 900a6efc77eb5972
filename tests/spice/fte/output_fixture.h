// A scratch raw file and a small circuit (nodes "in" and "out", optional resistors) for the
// raw-file writer tests, with helpers to write points and read the file back as bytes.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/dev/res/resdefs.h"
#include "spice/fte/compress.h"
#include "spice/fte/outplot.h"
#include "spice/fte/save.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/runflags.h"
#include "spice/shared/run/settings.h"
#include "spice/spice/runstate.h"
#include "waveform/rawfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace SPICE_NS {

// The writer is driven through process-wide globals, so SetUp puts those it sets into a known
// state for each test, and a test may change them freely. AsciiRawFile is the exception that
// TearDown also puts back. A derived fixture calls this SetUp first and this TearDown last.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/corvena_output_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/out.raw";
        std::snprintf(ft_rawfile, sizeof ft_rawfile, "%s", path.c_str());
        rawfileFp = nullptr;
        StepState = 0;
        NdotSteps = 0;
        RawDouble = 0;
        savedAsciiRawFile_ = AsciiRawFile;
        AsciiRawFile = false;
        DoMarchWaves = 0;
        FirstUpdatePlot = 0;
        FinalTranFlush = 0;
        DoRelinearization = 1;
        DoQuadraticWaves = 1;
        DoAntiTrapRinging = 1;
        // Requests left in SaveDB would otherwise choose the columns of this test's plot.
        DestroySaves();

        ckt = CKTinit();
        CKTground(ckt, nullptr, nullptr);
        in = CKTnewNode(ckt, strdup("in"))->number;
        out = CKTnewNode(ckt, strdup("out"))->number;
        ckt->CKTplotRelTol = 0.0025;
        ckt->CKTplotVnTol = 1e-5;
        ckt->CKTplotAbsTol = 1e-9;
        ckt->CKTplotWinSize = 1024;
        ckt->CKTprintStep = 1e308;
        ckt->CKTintegrateMethod = 2;
    }

    void TearDown() override {
        // A test stopped by an ASSERT never reaches Close, so the plot and file may still be open
        // here. The plot is ended first, while rawfileFp and the circuit still exist.
        if (CurrentPlot) EndPlot(CurrentPlot);
        if (rawfileFp) std::fclose(rawfileFp);
        rawfileFp = nullptr;
        DestroySaves();
        CKTdestroy(ckt);
        FreeTrash();
        ClearJmpBuf();
        AsciiRawFile = savedAsciiRawFile_;
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    // Appends save requests (a veto begins with '^').
    void Save(std::initializer_list<const char*> texts) {
        // The tail is the link to fill in, not the last node: with an empty list it is SaveDB
        // itself. Repeated calls therefore append in call order without a special case.
        sSaveRequest** tail = &SaveDB;
        while (*tail) tail = &(*tail)->next;
        for (const char* t : texts) {
            // The zeroed request has a null next, which ends the list; its text is a copy, so
            // callers may pass temporary strings.
            auto* r = static_cast<sSaveRequest*>(std::calloc(1, sizeof(sSaveRequest)));
            r->text = strdup(t);
            *tail = r;
            tail = &r->next;
        }
    }

    // The last argument is a conductance: the tests expect a current of g * (V(a) - V(b)). The
    // resistor model is created only when the circuit has none yet.
    sRESinstance* Resistor(const char* name, int a, int b, Real g) {
        sGENmodel* model = ckt->CKThead[DEV_RES];
        if (!model) model = CKTmodCrt(ckt, DEV_RES, strdup("r"));
        auto* r = static_cast<sRESinstance*>(CKTcrtElt(ckt, model, strdup(name)));
        r->GENnode[0] = a;
        r->GENnode[1] = b;
        r->RESconduct = g;
        r->RESm = 1.0;
        return r;
    }

    // The analysis' name list: node names in equation order.
    std::vector<char*> NodeNames() {
        // The pointers are borrowed from the circuit's nodes, so the list is usable only while the
        // circuit lives. Ground has number 0 and is left out.
        std::vector<char*> names;
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->number > 0) names.push_back(n->name);
        return names;
    }

    // One real point: the node values in equation order (also copied into CKTrhsOld).
    void Point(sRunDesc* plot, Real scale, std::vector<Real> nodes) {
        // Slot 0 is ground and stays 0, which leaves room for 15 node values. A fixture with more
        // nodes must install its own arrays before the first point.
        if (!ckt->CKTrhsOld) {
            ckt->CKTrhsOld = static_cast<Real*>(std::calloc(16, sizeof(Real)));
            ckt->CKTirhs = static_cast<Real*>(std::calloc(16, sizeof(Real)));
        }
        // A shorter list leaves the later slots at their previous values.
        for (size_t i = 0; i < nodes.size(); i++) ckt->CKTrhsOld[i + 1] = nodes[i];
        uIFvalue v{};
        v.v.numValue = int(nodes.size());
        v.v.vec.rVec = nodes.data();
        ckt->CKTtime = scale;
        UpdatePlot(plot, scale, &v);
    }

    // Unlike Point, this leaves CKTrhsOld and CKTirhs alone, so a test that saves device currents
    // sets both itself.
    void ComplexPoint(sRunDesc* plot, Real freq, std::vector<sIFcomplex> nodes) {
        uIFvalue v{};
        v.v.numValue = int(nodes.size());
        v.v.vec.cVec = nodes.data();
        UpdatePlot(plot, freq, &v);
    }

    // Closes the plot and the file (the run control's part).
    void Close(sRunDesc* plot) {
        // The file is closed only after EndPlot, and the null pointer keeps TearDown from closing
        // it again.
        EndPlot(plot);
        if (rawfileFp) std::fclose(rawfileFp);
        rawfileFp = nullptr;
    }

    // A file that can't be opened gives an empty string.
    std::string Bytes() const {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    // The header up to and including the line that starts the data.
    std::string Header() const {
        // Both markers are 8 characters long with their newline, so a marker at offset 300 gives a
        // 308-byte header. With neither present the whole file is returned.
        const std::string b = Bytes();
        size_t at = b.find("Binary:\n");
        if (at != std::string::npos) return b.substr(0, at + 8);
        at = b.find("Values:\n");
        return at != std::string::npos ? b.substr(0, at + 8) : b;
    }

    std::string dir, path;
    sCKTcircuit* ckt = nullptr;
    int in = 0, out = 0;

private:
    bool savedAsciiRawFile_ = false;  // the setting the test found
};

}  // namespace SPICE_NS

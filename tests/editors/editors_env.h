// Shared set-up of the schematic-view logic tests: the attribute table, the project's symbol
// library, sheets read from the fixtures with their connectivity, parts built in code, and
// small raw data files.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/miscutil.h"
#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/connectivity.h"
#include "schematic/orient.h"
#include "schematic/records.h"
#include "schematic/symlib.h"
#include "testpaths.h"
#include "waveform/rawdataset.h"

namespace edtest {

inline std::string FixtureDir() { return std::string(testpaths::Fixtures()) + "/editors"; }
inline std::string LibraryDir() { return std::string(testpaths::Fixtures()) + "/../../lib/sym"; }

struct SheetDeleter {
    void operator()(sSchematic* s) const { DestroySchematic(s, true); }
};
using Sheet = std::unique_ptr<sSchematic, SheetDeleter>;

// A fixture sheet with its symbols and its full connectivity update.
inline Sheet LoadSheet(const std::string& name) {
    const std::string path = FixtureDir() + "/" + name;
    bool missing = false;
    sSchematic* sch = LoadSchematic(FixtureDir().c_str(), path.c_str(), &missing, false);
    if (sch) VRKgrandUpdate(sch, false);
    return Sheet(sch);
}

// Everything written to f so far (f stays open).
inline std::string FileText(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
    return s;
}

// The sheet as the schematic writer saves it.
inline std::string AscBytes(const sSchematic* sch) {
    FILE* f = std::tmpfile();
    WriteSchematic(f, sch);
    const std::string s = FileText(f);
    std::fclose(f);
    return s;
}

// A fresh temporary directory, removed with the object.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/corvena_ed_XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// An ASCII raw file of two points with the given variables (name, type word); every value
// is 1 (the probes only ask what the set can plot).
inline std::string AsciiRaw(const std::string& plot, const std::vector<std::pair<std::string, std::string>>& vars,
                            const std::string& flags = "real", const std::string& extraHeader = "") {
    std::string s = "Title: * test\nDate: Mon Dec 28 12:00:00 2026\nPlotname: " + plot +
                    "\nFlags: " + flags + "\nNo. Variables: " + std::to_string(vars.size()) +
                    "\nNo. Points: 2\n" + extraHeader + "Variables:\n";
    for (size_t i = 0; i < vars.size(); ++i)
        s += "\t" + std::to_string(i) + "\t" + vars[i].first + "\t" + vars[i].second + "\n";
    s += "Values:\n";
    const bool complex = flags.find("complex") != std::string::npos;
    for (int p = 0; p < 2; ++p)
        for (size_t i = 0; i < vars.size(); ++i) {
            if (i == 0) s += std::to_string(p);
            s += complex ? "\t" + std::to_string(p + 1) + ",0\n" : "\t" + std::to_string(p + 1) + "\n";
        }
    return s;
}

// Writes the text to a file and reads it as a data set; null when the reader refuses it.
inline std::unique_ptr<CRawSimDataSet> ReadRawText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    auto data = std::make_unique<CRawSimDataSet>();
    std::snprintf(data->m_path, sizeof data->m_path, "%s", path.c_str());
    const bool ok = data->ReadRawSimDataSet(f);
    std::fclose(f);
    if (!ok) data.reset();
    return data;
}

// A component on a symbol of its own, built in code: pins at the given symbol points in
// SPICE order, placed at (x, y) with an orientation, with one net per pin (null: none).
struct Part {
    sSymbol sym{};
    sComp comp{};
    std::vector<const char*> nets;

    Part(const char* prefix, const char* name, std::vector<std::pair<const char*, sPoint>> pins,
         std::vector<const char*> pinNets = {}, const char* orientation = "R0", sPoint at = {0, 0}) {
        std::snprintf(sym.name, sizeof sym.name, "/built/%s.asy", prefix);
        sym.type = kSymCell;
        SetSymbolAttribute(&sym, ATTR_PREFIX, prefix);
        sym.nPins = uint32_t(pins.size());
        sym.pin = static_cast<sPin*>(tmalloc(pins.size() * sizeof(sPin) + 1));
        for (size_t k = 0; k < pins.size(); ++k) {
            SetPinName(&sym.pin[k], pins[k].first);
            sym.pin[k].pnt = pins[k].second;
            sym.pin[k].spiceOrder = uint32_t(k + 1);
        }
        comp.symIdx = -1;
        comp.tmpSym = &sym;
        SetComponentName(&comp, name);
        SetUptranslationMatrix(&comp, at.x, at.y, orientation);
        nets = pinNets;
        nets.resize(pins.size(), nullptr);
        comp.net = nets.data();
        CalcComponentBoundingBox(&comp, false);
    }
    ~Part() {
        comp.net = nullptr;
        DestroyAttributes(&comp);
        DestroyOneSymbol(&sym);
    }
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;
};

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        InitSchematicAttributes();
        SetSymbolLibraryRoot(std::filesystem::canonical(LibraryDir()).c_str());
    }
};

}  // namespace edtest

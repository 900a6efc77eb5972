// Writes raw data files byte for byte the way the simulator's writer lays them out, so the
// reader can be tested before (and independently of) the writer.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "waveform/rawdataset.h"

struct TestRaw {
    std::string title = "* test circuit";
    std::string plot = "Transient Analysis";
    std::string flags = " real forward";      // as written after "Flags:"
    bool withFlags = true;
    std::vector<std::string> extraHeader;      // whole lines inserted before "Variables:"
    std::vector<std::pair<std::string, std::string>> vars;  // name, type word
    long long points = -1;                     // header count; -1: the number of rows
    double offset = 0.0;
    bool ascii = false;
    bool dbl = false;                          // doubles for columns 1.. (adds no flag word)
    bool fastAccess = false;                   // column after column (adds no flag word)
    std::string keyword;                       // "" -> "Binary:" or "Values:"
    std::vector<std::vector<double>> rows;     // real data, one row per point
    std::vector<std::vector<std::complex<double>>> crows;  // complex data

    size_t RowCount() const { return crows.empty() ? rows.size() : crows.size(); }

    std::string Header() const {
        std::string s;
        char buf[256];
        s += "Title: " + title + "\n";
        s += "Date: Mon Dec 21 12:00:00 2026\n";
        s += "Plotname: " + plot + "\n";
        if (withFlags) s += "Flags:" + flags + "\n";
        std::snprintf(buf, sizeof buf, "No. Variables: %d\n", int(vars.size()));
        s += buf;
        long long n = points >= 0 ? points : (long long)RowCount();
        std::snprintf(buf, sizeof buf, "No. Points: %12lld\nOffset: %25.16e\n", n, offset);
        s += buf;
        s += "Command: Marivox Corporation Corvena IV\n";
        for (const std::string& line : extraHeader) s += line + "\n";
        s += "Variables:\n";
        for (size_t i = 0; i < vars.size(); i++) {
            std::snprintf(buf, sizeof buf, "\t%d\t", int(i));
            s += buf + vars[i].first + "\t" + vars[i].second + "\n";
        }
        s += keyword.empty() ? (ascii ? "Values:\n" : "Binary:\n") : keyword + "\n";
        return s;
    }

    static void Put(std::string& s, const void* p, size_t n) {
        s.append(static_cast<const char*>(p), n);
    }

    std::string Data() const {
        std::string s;
        char buf[128];
        if (ascii) {
            for (size_t p = 0; p < RowCount(); p++) {
                std::snprintf(buf, sizeof buf, "%zu\t", p);
                s += buf;
                for (size_t v = 0; v < vars.size(); v++) {
                    if (crows.empty())
                        std::snprintf(buf, sizeof buf, "\t%.15e\n", rows[p][v]);
                    else
                        std::snprintf(buf, sizeof buf, "\t%.15e,%.15e\n", crows[p][v].real(),
                                      crows[p][v].imag());
                    s += buf;
                }
            }
            return s;
        }
        if (!crows.empty()) {
            for (const auto& row : crows)
                for (const auto& z : row) {
                    double re = z.real(), im = z.imag();
                    Put(s, &re, 8);
                    Put(s, &im, 8);
                }
            return s;
        }
        auto value = [&](size_t p, size_t v) {
            if (v == 0 || dbl) {
                double d = rows[p][v];
                Put(s, &d, 8);
            } else {
                float f = float(rows[p][v]);
                Put(s, &f, 4);
            }
        };
        if (fastAccess) {
            for (size_t v = 0; v < vars.size(); v++)
                for (size_t p = 0; p < rows.size(); p++) value(p, v);
        } else {
            for (size_t p = 0; p < rows.size(); p++)
                for (size_t v = 0; v < vars.size(); v++) value(p, v);
        }
        return s;
    }

    std::string Bytes() const { return Header() + Data(); }
};

// Rows of a real test file: time t = p (or the given abscissa), variable v = 10·v + p/4
// (exact in a float).
inline std::vector<std::vector<double>> TestRows(size_t nVars, size_t nPoints) {
    std::vector<std::vector<double>> rows(nPoints, std::vector<double>(nVars));
    for (size_t p = 0; p < nPoints; p++)
        for (size_t v = 0; v < nVars; v++) rows[p][v] = v == 0 ? double(p) : 10.0 * v + p / 4.0;
    return rows;
}

inline std::vector<std::pair<std::string, std::string>> TestVars(size_t n) {
    std::vector<std::pair<std::string, std::string>> vars = {{"time", "time"}};
    for (size_t v = 1; v < n; v++) vars.push_back({"V(n" + std::to_string(v) + ")", "voltage"});
    return vars;
}

class RawFileTest : public ::testing::Test {
protected:
    std::string PathFor(const std::string& name) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps runs of the same test in other build folders apart.
        std::string leaf = std::string("wf_") + std::to_string(getpid()) + "_" +
                           info->test_suite_name() + "_" + info->name() + "_" + name;
        for (char& c : leaf)
            if (c == '/') c = '_';
        return ::testing::TempDir() + leaf;
    }

    std::string Write(const std::string& bytes, const std::string& name = "t.raw") {
        std::string path = PathFor(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        m_paths.push_back(path);
        return path;
    }

    // Reads the file into a new set; null (with the reader's message recorded) on failure.
    std::unique_ptr<CRawSimDataSet> Read(const std::string& path, bool* ok = nullptr) {
        auto set = std::make_unique<CRawSimDataSet>();
        std::snprintf(set->m_path, sizeof set->m_path, "%s", path.c_str());
        FILE* f = std::fopen(path.c_str(), "rb");
        EXPECT_NE(f, nullptr) << path;
        if (!f) return nullptr;
        bool r = set->ReadRawSimDataSet(f);
        std::fclose(f);
        if (ok) *ok = r;
        if (!r) m_lastError = RawReadError();
        return r || ok ? std::move(set) : nullptr;
    }

    void TearDown() override {
        for (const std::string& p : m_paths) std::remove(p.c_str());
    }

    std::vector<std::string> m_paths;
    std::string m_lastError;
};

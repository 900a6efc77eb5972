// Shared set-up of the drawing tests: the attribute table, the shipped symbol library, the
// fixture sheets and a drawing context whose colour entry i is the grey level i + 1, so that
// every recorded colour names its table entry.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editors/schdraw.h"
#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/connectivity.h"
#include "schematic/records.h"
#include "schematic/symlib.h"
#include "testpaths.h"

namespace schdrawtest {

// The views' switches as they were, restored when the test's scope ends.
struct SwitchesKept {
    bool grid = DrawSchematicGrid, anchors = MarkAnchors, pins = MarkUnconnPins,
         titles = ShowTitleBox;
    ~SwitchesKept() {
        DrawSchematicGrid = grid;
        MarkAnchors = anchors;
        MarkUnconnPins = pins;
        ShowTitleBox = titles;
    }
};

inline std::string FixtureDir() { return std::string(testpaths::Fixtures()) + "/editors"; }

inline void InitLibrary() {
    static bool done = false;
    if (done) return;
    done = true;
    InitSchematicAttributes();
    SetSymbolLibraryRoot(
        std::filesystem::canonical(std::string(testpaths::Fixtures()) + "/../../lib/sym").c_str());
}

// A fixture sheet, read and connected as the documents do (the caller destroys it).
inline sSchematic* LoadFixture(const std::string& name) {
    InitLibrary();
    const std::string dir = FixtureDir() + "/";
    const std::string path = dir + name;
    bool missing = false;
    sSchematic* sch = LoadSchematic(dir.c_str(), path.c_str(), &missing, false);
    EXPECT_NE(sch, nullptr) << path;
    EXPECT_FALSE(missing) << path;
    if (sch) VRKgrandUpdate(sch, false);
    return sch;
}

inline SchDrawContext GreyContext() {
    SchDrawContext ctx;
    for (int i = 0; i < kSchColorCount; i++) {
        const uint32_t g = uint32_t(i + 1);
        ctx.schColor[i] = g | g << 8 | g << 16;
    }
    ctx.fontFamily = "Fixed";
    return ctx;
}

// The recorded form of table entry i.
inline std::string Grey(int i) {
    const int g = i + 1;
    return std::to_string(g) + "," + std::to_string(g) + "," + std::to_string(g) + ",255";
}

}  // namespace schdrawtest

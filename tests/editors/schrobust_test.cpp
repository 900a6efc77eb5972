// Damaged and hostile sheets: parts without symbols or nets, empty names, coordinates at the
// ends of the integer range, huge circles, and names and paths of any length in any UTF-8.
// Every hit test, probe and expression answers without crashing or stalling, and keeps long
// texts whole.
#include <cstring>
#include <string>
#include <vector>

#include "editors/schhierarchy.h"
#include "editors/schhittest.h"
#include "editors/schpower.h"
#include "editors/schprobe.h"
#include "editors/schwirecurrent.h"
#include "editors_env.h"

namespace {

using edtest::Part;

TEST(SchRobust, DamagedSheetAnswersEveryQuery) {
    edtest::TempDir dir;
    auto data = edtest::ReadRawText(dir / "r.raw",
                                    edtest::AsciiRaw("Transient Analysis",
                                                     {{"time", "time"}, {"V(a)", "voltage"}}));
    ASSERT_TRUE(data);
    Part noNets("M", "M1", {{"D", {0, 0}}, {"G", {-16, 32}}, {"S", {0, 64}}});
    noNets.comp.net = nullptr;
    Part nameless("R", "", {{"A", {100, 0}}, {"B", {100, 64}}}, {nullptr, "a"});
    Part pinless("X", "U9", {});
    sComp missing{};  // a part whose symbol was not found
    missing.symIdx = -1;
    std::strcpy(missing.mirRotStr, "R0");
    missing.bodyBoundBox[1] = {40, 40};
    std::vector<sComp> comps = {noNets.comp, nameless.comp, pinless.comp, missing};
    const int32_t big = INT32_MAX - 2, small = INT32_MIN + 2;
    std::vector<sWire> wires = {{0, 0, nullptr, {{0, 0}, {64, 0}}},
                                {0, 0, "a", {{small, small}, {big, big}}},
                                {0, 0, "a", {{small, 0}, {big, 0}}},
                                {0, 0, "", {{100, 0}, {100, 0}}}};
    sFlag label{};  // an empty name
    sDataFlag flag{};
    flag.pnt = {0, 0};
    sText text{};
    text.justify = 1;
    text.size = 99;  // out of range
    char words[] = "\r\n\r\n";
    text.text = words;
    sCircle huge{0, 0, {{small, small}, {big, big}}};
    sArc hugeArc{0, 0, {{small, small}, {big, big}, {0, 0}, {0, 0}}};
    sSchematic sch{};
    sch.comp = comps.data();
    sch.nComps = uint32_t(comps.size());
    sch.wire = wires.data();
    sch.nWires = uint32_t(wires.size());
    sch.flag = &label;
    sch.nFlags = 1;
    sch.dataFlag = &flag;
    sch.nDataFlags = 1;
    sch.text = &text;
    sch.nTexts = 1;
    sch.circle = &huge;
    sch.nCircles = 1;
    sch.arc = &hugeArc;
    sch.nArcs = 1;

    SchViewState view;
    view.m_sch = &sch;
    view.m_ReferenceNode = "a";
    SchProbeSource source{data.get(), nullptr};
    const sPoint points[] = {{0, 0}, {8, 4}, {-16, 32}, {100, 32}, {20, 20}, {big, big},
                             {small, small}, {0, big}, {small, 0}};
    for (const sPoint p : points) {
        int kind = 0;
        void* object = nullptr;
        sAttribute* attribute = nullptr;
        uint32_t pin = 0;
        bool editable = false;
        WhatIsAtThisPosition(&sch, p, &kind, &editable, &object, &attribute, &pin);
        for (uint32_t modifiers : {0u, 0x20000u}) {
            std::string e;
            IsXprobeable(view, source, &e, p, modifiers);
        }
    }
    for (const sComp& c : comps) ComputePWRexpression(source, &c);
    for (const sWire& w : wires) ComputeWireCurrent(source, &sch, &w);
    EXPECT_LE(dxSqrBetweenCircleAndPoint(&huge, {0, 0}), INT32_MAX);
    std::memset(&sch, 0, sizeof sch);
}

TEST(SchRobust, LongUtf8NamesAndPathsStayWhole) {
    std::string net;
    while (net.size() < 5000) net += "\xCE\xA9\xE2\x82\xAC";  // Ω€, repeated
    sSchematic top{}, sub{};
    SchHierarchy topPlace(&top), place(&sub);
    std::string instance = "X\xE6\x97\xA5" + std::string(3000, 'i');
    Part block("X", instance.c_str(), {{"P", {0, 0}}}, {net.c_str()});
    place.SetParentInfo("/d/top.asc", "/d", &block.comp, "", &topPlace, nullptr);
    EXPECT_EQ(place.MangleNetName("P"), net);               // the parent's net, whole
    EXPECT_EQ(place.MangleNetName(net.c_str()), instance + ":" + net);
    std::string path = "/";
    while (path.size() < 4000) path += "\xE2\x82\xAC" "dir/";
    path += "sheet.asc";
    EXPECT_EQ(place.WindowTitle(path.c_str()), "sheet.asc -- Instance " + instance);
    // A companion raw file whose path is longer than the data set can record is not read.
    topPlace.m_rawFile = path + ".raw";
    EXPECT_FALSE(topPlace.LoadDotOpData());

    Part r("R", instance.c_str(), {{"A", {0, 0}}, {"B", {0, 64}}}, {net.c_str(), "0"});
    const std::string power = ComputePWRexpression({nullptr, &place}, &r.comp);
    EXPECT_EQ(power, "V(" + instance + ":" + net + ")*I(" + instance + ":" + instance + ")");
    DestroyPorts(&sub);
}

}  // namespace

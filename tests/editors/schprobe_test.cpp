// What a probe plots: node voltages against ground or a reference net, device and pin
// currents with their direction on the drawing, component power and wire currents, in the
// hierarchical names of the sheet, checked against data sets read from raw files.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editors/schpower.h"
#include "editors/schprobe.h"
#include "editors/schwirecurrent.h"
#include "editors_env.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"

namespace {

using edtest::Part;

// Records what reaches the viewer's entry point.
struct RecordingSink : ProbeSink {
    // Pairs stay in the order of arrival, so a test can count them and check by position which
    // calls got through.
    std::vector<std::pair<std::string, ProbeTrace>> traces;
    void Xprobe(const std::string& e, ProbeTrace t) override { traces.emplace_back(e, t); }
};

// Fixture with one loaded sheet and one transient data set, rebuilt for each test. A test changes
// the view or swaps the data pointer, probes a sheet point, then reads the code and the expression
// left behind.
class ProbeSheet : public ::testing::Test {
protected:
    void SetUp() override {
        sheet_ = edtest::LoadSheet("probe.asc");
        // A fatal failure inside SetUp makes googletest skip the test body, so no test runs with a
        // null sheet or data set.
        ASSERT_TRUE(sheet_);
        view_.m_sch = sheet_.get();
        // The file spells the net n001 while the tests expect V(N001): the lookup ignores case and
        // the expression keeps the sheet's spelling. No difference such as V(n001,out) is stored,
        // so that form is composed from the two voltages.
        data_ = edtest::ReadRawText(dir_ / "probe.raw",
                                    edtest::AsciiRaw("Transient Analysis",
                                                     {{"time", "time"},
                                                      {"V(n001)", "voltage"},
                                                      {"V(out)", "voltage"},
                                                      {"I(R1)", "device_current"},
                                                      {"I(C1)", "device_current"},
                                                      {"I(V1)", "device_current"}}));
        ASSERT_TRUE(data_);
        // The source only borrows the data set. Tests may point it at another one, which must stay
        // alive as long as they probe.
        source_.data = data_.get();
    }
    // The call overwrites expression_, so check the text before probing again.
    int Probe(sPoint p, uint32_t modifiers = 0) {
        return IsXprobeable(view_, source_, &expression_, p, modifiers);
    }

    // Members are destroyed in reverse order: the source goes before the data set it points to,
    // the view before its sheet, and the directory last of all.
    edtest::TempDir dir_;
    edtest::Sheet sheet_;
    SchViewState view_;
    std::unique_ptr<CRawSimDataSet> data_;
    SchProbeSource source_;
    std::string expression_;
};

TEST_F(ProbeSheet, NodeVoltagesAgainstGroundAndAReferenceNet) {
    struct Case {
        sPoint p;
        const char* reference;
        int code;
        const char* expression;
    };
    // With a reference net the result is the probed voltage minus the reference. Ground counts as
    // zero, so ground against "out" leaves -V(out), while ground against no reference, or a net
    // against itself, leaves nothing to plot. The match on "OUT" shows that the reference is
    // compared without regard to case.
    const Case cases[] = {
        {{48, 4}, "", kProbeVoltage, "V(N001)"},        // the wire from the source
        {{216, 0}, "", kProbeVoltage, "V(out)"},         // the output wire
        {{0, 100}, "", kProbeNothing, ""},               // the ground label
        {{48, 4}, "out", kProbeVoltage, "V(N001,out)"},
        {{0, 100}, "out", kProbeVoltage, "-V(out)"},     // ground against the reference
        {{216, 0}, "OUT", kProbeNothing, ""},            // the reference net itself
        {{600, 600}, "", kProbeNothing, ""},             // nothing there
    };
    for (const Case& c : cases) {
        view_.m_ReferenceNode = c.reference;
        EXPECT_EQ(Probe(c.p), c.code) << c.p.x << "," << c.p.y << " ref " << c.reference;
        // The expression survives from row to row, so the empty results also prove that a failed
        // probe clears the previous text. Row three, for instance, follows one that left V(out).
        EXPECT_EQ(expression_, c.expression);
    }
    // The same probe at a view point: 2 points per unit, origin at (10, 500), y up.
    view_.m_ReferenceNode.clear();
    view_.mx = 2.0;
    view_.my = -2.0;
    view_.bx = 10.0;
    view_.by = 500.0;
    // The point works out at (107, 491). Undoing scale and origin gives (48.5, 4.5) on the sheet,
    // close enough to the wire probed at (48, 4) to name the same net.
    EXPECT_EQ(IsXprobeableAtViewPoint(view_, source_, &expression_, {10.0 + 2 * 48.5, 500.0 - 2 * 4.5}, 0),
              kProbeVoltage);
    EXPECT_EQ(expression_, "V(N001)");
    // On the reference marker.
    view_.m_ReferenceNode = "out";
    view_.m_referenceLocation = {48, 0};
    // The point is 2 and 3 units away from the marker, so a near hit suffices. The marker answers
    // here although a wire was found at the neighbouring point (48, 4).
    EXPECT_EQ(Probe({50, 3}), kProbeReference);
}

TEST_F(ProbeSheet, ComponentCurrentsWithTheirDirectionOnTheDrawing) {
    // Current is counted from the first pin to the second. With the first pin on the right, it
    // runs left.
    EXPECT_EQ(Probe({136, 8}), kProbeCurrentLeft);  // R1 turned R90: first pin on the right
    EXPECT_EQ(expression_, "I(R1)");
    EXPECT_EQ(Probe({256, 32}), kProbeCurrentDown);  // C1 upright
    EXPECT_EQ(expression_, "I(C1)");
    // A modifier on a component probes its power; on a wire the wire's current.
    EXPECT_EQ(Probe({136, 8}, 0x20000), kProbePower);
    // The voltage is taken from first pin to second, the same direction as I(R1), so the product
    // is the power the resistor absorbs.
    EXPECT_EQ(expression_, "V(out,N001)*I(R1)");
    EXPECT_EQ(Probe({48, 4}, 0x100000), kProbeWireLevel);
    // I(V1) counts current into the source's pin. The wire's current is counted the other way, out
    // of the source and along the wire, hence the minus.
    EXPECT_EQ(expression_, "-I(V1)");
    // The wire that ends on the label "out": only the resistor's side can be named.
    EXPECT_EQ(Probe({216, 0}, 0x40000), kProbeWireLevel);
    // I(R1) flows left through the resistor, as the first probe showed, while a level wire counts
    // current to the right. The sign therefore flips.
    EXPECT_EQ(expression_, "-I(R1)");

    RecordingSink sink;
    // The code alone decides the trace type: wire level arrives as a current. The reference marker
    // and a "several" result are refused although their text is not empty.
    EXPECT_TRUE(HandProbeToSink(kProbeWireLevel, expression_, &sink));
    EXPECT_TRUE(HandProbeToSink(kProbeVoltage, "V(out)", &sink));
    EXPECT_FALSE(HandProbeToSink(kProbeReference, "V(out)", &sink));
    EXPECT_FALSE(HandProbeToSink(kProbeVoltage + kProbeSeveral, "D[0:1]", &sink));
    // Two entries after four calls prove that refused probes never reach the sink. The assertion
    // is fatal because the next lines index the vector.
    ASSERT_EQ(sink.traces.size(), 2u);
    EXPECT_EQ(sink.traces[0].second, ProbeTrace::Current);
    EXPECT_EQ(sink.traces[1].second, ProbeTrace::Voltage);
}

TEST_F(ProbeSheet, WithoutPlotableDataNothingIsProbeable) {
    source_.data = nullptr;
    EXPECT_EQ(Probe({48, 4}), kProbeNothing);
    EXPECT_EQ(expression_, "");
    // A data set without the net's voltage.
    auto other = edtest::ReadRawText(dir_ / "other.raw",
                                     edtest::AsciiRaw("Transient Analysis",
                                                      {{"time", "time"}, {"V(x)", "voltage"}}));
    ASSERT_TRUE(other);
    source_.data = other.get();
    // Being on the sheet is not enough. This data set has neither V(n001) nor I(R1), so the wire
    // and the resistor both give nothing.
    EXPECT_EQ(Probe({48, 4}), kProbeNothing);
    EXPECT_EQ(Probe({136, 8}), kProbeNothing);
}

TEST_F(ProbeSheet, AcDataGivesCurrentsAndNoiseDataItsOutput) {
    auto ac = edtest::ReadRawText(dir_ / "ac.raw",
                                  edtest::AsciiRaw("AC Analysis",
                                                   {{"frequency", "frequency"},
                                                    {"V(out)", "voltage"},
                                                    {"I(R1)", "device_current"}},
                                                   "complex"));
    ASSERT_TRUE(ac);
    source_.data = ac.get();
    // The same modifier gave a power expression on transient data. Here the probe falls back to
    // the plain current, so the code returned is a direction again.
    EXPECT_EQ(Probe({136, 8}, 0x20000), kProbeCurrentLeft);  // complex data: no power
    EXPECT_EQ(expression_, "I(R1)");

    auto noise = edtest::ReadRawText(
        dir_ / "noise.raw",
        edtest::AsciiRaw(NoiseSpectralDensity,
                         {{"frequency", "frequency"}, {"V(onoise)", "voltage"}, {"V(R1)", "voltage"}},
                         "real", "Output: out\n"));
    ASSERT_TRUE(noise);
    // Checked first so that a data set not recognised as noise is reported here and not as a
    // puzzling probe result below.
    ASSERT_TRUE(noise->IsNoiseAnal());
    source_.data = noise.get();
    // The header line "Output: out" ties that net to V(onoise). Other nets have no voltage to show
    // in noise data, and a component gives its own noise variable, reported as a voltage and not
    // as a current.
    EXPECT_EQ(Probe({216, 0}), kProbeVoltage);
    EXPECT_EQ(expression_, "V(onoise)");
    EXPECT_EQ(Probe({48, 4}), kProbeNothing);
    EXPECT_EQ(Probe({136, 8}), kProbeVoltage);
    EXPECT_EQ(expression_, "V(R1)");
}

TEST(SchProbe, CurrentNamesByDeviceLetterAndPin) {
    struct Case {
        const char* prefix;
        int pins;
        uint32_t pin;
        const char* expected;
        bool isPin;
    };
    // Pins count from 1, and 0 means the part as a whole. The three U currents are all counted
    // into the part and cancel: I(N#rlo1) - I(N#rhi1) + (I(N#rhi1) - I(N#rlo1)) = 0. Where no pin
    // current has a name, the result falls back to I(N) with the flag false.
    const Case cases[] = {
        {"R", 2, 0, "I(N)", false},         {"R", 2, 1, "I(N)", false},
        {"J", 3, 2, "Ig(N)", true},         {"Z", 3, 3, "Is(N)", true},
        {"M", 4, 4, "Ib(N)", true},         {"M", 4, 1, "Id(N)", true},
        {"T", 4, 2, "Ic(N)", true},         {"O", 4, 4, "Id(N)", true},
        {"Q", 4, 3, "Ie(N)", true},         {"Q", 4, 4, "Is(N)", true},
        {"U", 3, 1, "I(N#rlo1)", true},     {"U", 3, 2, "-I(N#rhi1)", true},
        {"U", 3, 3, "(I(N#rhi1)-I(N#rlo1))", true},
        {"X", 3, 2, "Ix(N:P2)", true},      {"", 3, 3, "Ix(N:P3)", true},
        {"J", 4, 4, "I(N)", false},         // no fourth pin current
    };
    for (const Case& c : cases) {
        std::vector<std::pair<const char*, sPoint>> pins;
        static const char* const kNames[] = {"P1", "P2", "P3", "P4"};
        for (int k = 0; k < c.pins; ++k) pins.push_back({kNames[k], {0, 16 * k}});
        Part part(c.prefix, "N", pins);
        std::string out;
        // Starts as the opposite of the expected value, so the check fails unless CurrentName
        // writes the flag itself.
        bool isPin = !c.isPin;
        CurrentName(&out, &part.comp, "N", c.pin, &isPin);
        EXPECT_EQ(out, c.expected) << c.prefix << " pin " << c.pin;
        EXPECT_EQ(isPin, c.isPin) << c.prefix << " pin " << c.pin;
    }
    std::string out;
    bool isPin = true;
    CurrentName(&out, nullptr, "R1", 2, &isPin);  // no symbol
    EXPECT_EQ(out, "I(R1)");
    EXPECT_FALSE(isPin);
}

TEST(SchProbe, CurrentDirectionFollowsTheOrientation) {
    // Rows: how the symbol's first two pins lie (case 1 to 4); columns: R0 ... M270.
    const char* const orientations[8] = {"R0", "R90", "R180", "R270", "M0", "M90", "M180", "M270"};
    // Current runs from the first pin to the second, and y grows downward. In row one the first
    // pin is on top: 128 is down, a quarter turn gives 1 for left, then 64 for up and 2 for right.
    // Mirroring exchanges only left and right. Rows two and four are the opposites of rows one and
    // three, since their pins are swapped.
    const int table[4][8] = {{128, 1, 64, 2, 128, 2, 64, 1},
                             {64, 2, 128, 1, 64, 1, 128, 2},
                             {2, 128, 1, 64, 1, 128, 2, 64},
                             {1, 64, 2, 128, 2, 64, 1, 128}};
    // Indexed by row: first pin above, below, left of and right of the second.
    const sPoint first[4] = {{16, 16}, {16, 96}, {0, 0}, {64, 0}};
    const sPoint second[4] = {{16, 96}, {16, 16}, {64, 0}, {0, 0}};
    for (int drawn = 0; drawn < 4; ++drawn)
        for (int o = 0; o < 8; ++o) {
            Part part("R", "R1", {{"A", first[drawn]}, {"B", second[drawn]}}, {}, orientations[o]);
            EXPECT_EQ(SymbolDrawnCase(&part.comp, 'R'), drawn + 1);
            EXPECT_EQ(CurrentDirection(&part.comp), table[drawn][o])
                << "case " << drawn + 1 << " " << orientations[o];
        }
    // A four-pin switch exchanges the cases; letters outside the list have no direction.
    Part sw("S", "S1", {{"A", {0, 0}}, {"B", {0, 96}}, {"CP", {-64, 32}}, {"CN", {-64, 64}}});
    // These pins lie as in case 1, first above second, yet the switch reports case 2 and so points
    // up (64) instead of down (128). The power table below has the matching reversal, V(b,a) for a
    // switch.
    EXPECT_EQ(SymbolDrawnCase(&sw.comp, 'S'), 2);
    EXPECT_EQ(CurrentDirection(&sw.comp), 64);
    // Same pin layout as a resistor that would have a direction, so the zero comes from the letter
    // alone. The next part has a listed letter, and there the unknown orientation gives the zero.
    Part q("Q", "Q1", {{"C", {0, 0}}, {"B", {0, 96}}});
    EXPECT_EQ(CurrentDirection(&q.comp), 0);
    Part odd("R", "R2", {{"A", {0, 0}}, {"B", {0, 96}}}, {}, "R45");
    EXPECT_EQ(CurrentDirection(&odd.comp), 0);
}

TEST(SchProbe, VoltageDifferences) {
    std::string v;
    EXPECT_TRUE(Vdiff(&v, "a", "b"));
    EXPECT_EQ(v, "V(a,b)");
    EXPECT_TRUE(Vdiff(&v, "0", "b"));
    EXPECT_EQ(v, "-V(b)");
    EXPECT_TRUE(Vdiff(&v, "a", "GND"));
    EXPECT_EQ(v, "V(a)");
    // False means that there is no difference to plot: equal nets, or ground on both sides. Ground
    // is recognised as "0" and as GND in either case.
    EXPECT_FALSE(Vdiff(&v, "a", "a"));
    EXPECT_FALSE(Vdiff(&v, "0", "gnd"));
}

TEST(SchPower, ExpressionsByDeviceLetter) {
    struct Case {
        const char* prefix;
        std::vector<const char*> nets;
        const char* expected;
    };
    // Each term is a pin's voltage against a common pin times the current into that pin. The
    // common pin needs no term, because the currents into a part sum to zero. A term whose two
    // nets coincide is dropped, so {"c", "b", "b"} keeps only the collector's. Grounded and
    // unconnected pins also drop out without renumbering the rest: the X row keeps P1 and P4.
    const Case cases[] = {
        {"R", {"out", "0"}, "V(out)*I(N1)"},
        {"R", {"0", "out"}, "-V(out)*I(N1)"},
        {"R", {"a", "a"}, ""},                       // both pins on one net
        {"R", {"a", nullptr}, ""},                   // a pin without net
        {"S", {"a", "b"}, "V(b,a)*I(N1)"},
        {"J", {"d", "g", "s"}, "V(d,s)*Id(N1)+V(g,s)*Ig(N1)"},
        {"M", {"d", "g", "s"}, "V(d,s)*Id(N1)+V(g,s)*Ig(N1)"},  // three pins: no bulk term
        {"M", {"d", "g", "s", "s"}, "V(d,s)*Id(N1)+V(g,s)*Ig(N1)"},
        {"M", {"d", "g", "s", "b"}, "V(d,s)*Id(N1)+V(g,s)*Ig(N1)+V(b,s)*Ib(N1)"},
        {"Q", {"c", "b", "b"}, "V(c,b)*Ic(N1)"},
        {"Q", {"c", "b", "b", "sub"}, "V(c,b)*Ic(N1)+V(sub,b)*Is(N1)"},
        {"Q", {"c", "b", "0"}, "V(c)*Ic(N1)+V(b)*Ib(N1)"},
        {"T", {"a", "0", "b", "0"}, "V(a)*Ia(N1)+V(b)*Ib(N1)"},
        {"T", {"a", "0", "b", nullptr}, "V(a)*Ix(N1:P1)+V(b)*Ix(N1:P3)"},  // as a subcircuit
        {"U", {"a", "b", "c"}, "V(a,c)*I(N1#rlo1)+V(c,b)*I(N1#rhi1)"},
        {"U", {"a", "b", "0"}, "V(a)*I(N1#rlo1)-V(b)*I(N1#rhi1)"},
        {"X", {"in", "0", "NC_01", "out"}, "V(in)*Ix(N1:P1)+V(out)*Ix(N1:P4)"},
        {"", {"in", "nc_7"}, "V(in)*Ix(N1:P1)"},
        {"", {"in", "NC_7x"}, "V(in)*Ix(N1:P1)+V(NC_7x)*Ix(N1:P2)"},  // not an automatic name
        {"K", {"a", "b"}, ""},
    };
    // Neither data set nor place in a hierarchy is supplied, so the expressions come from the part
    // and its nets alone, without an instance prefix.
    SchProbeSource top;
    for (const Case& c : cases) {
        std::vector<std::pair<const char*, sPoint>> pins;
        static const char* const kNames[] = {"P1", "P2", "P3", "P4"};
        for (size_t k = 0; k < c.nets.size(); ++k) pins.push_back({kNames[k], {0, int32_t(16 * k)}});
        Part part(c.prefix, "N1", pins, c.nets);
        EXPECT_EQ(ComputePWRexpression(top, &part.comp), c.expected) << c.prefix << " " << c.expected;
    }
    EXPECT_EQ(ComputePWRexpression(top, nullptr), "");
}

// Wires of one net between parts built in code.
struct WireSheet {
    sSchematic sch{};
    std::vector<sWire> wires;
    // Copies of the parts' structures. What these point to still belongs to the Part objects,
    // which must outlive the sheet.
    std::vector<sComp> comps;
    std::vector<sFlag> flags;
    void Wire(sPoint a, sPoint b, const char* net = "n") { wires.push_back({0, 0, net, {a, b}}); }
    void Label(sPoint p) {
        sFlag f{};
        f.pnt = p;
        f.name = const_cast<char*>("n");  // borrowed: the sheet here is never destroyed
        flags.push_back(f);
    }
    // Call this after the last wire, part and label. The sheet receives raw pointers into the
    // vectors, and a later push_back may move their storage.
    const sSchematic* Build() {
        sch.wire = wires.data();
        sch.nWires = uint32_t(wires.size());
        sch.comp = comps.data();
        sch.nComps = uint32_t(comps.size());
        sch.flag = flags.data();
        sch.nFlags = uint32_t(flags.size());
        return &sch;
    }
};

TEST(SchWireCurrent, SidesOfTheWire) {
    // R1 from (0, 0) to (0, 64); C1 from (64, 64) to (64, 128); the probed wire joins R1's
    // second pin (E2) to C1's first (E1).
    Part r1("R", "R1", {{"A", {0, 0}}, {"B", {0, 64}}});
    Part c1("C", "C1", {{"A", {64, 64}}, {"B", {64, 128}}});
    Part t1("T", "T1", {{"I1", {64, 64}}, {"R1", {64, 96}}, {"I2", {128, 64}}, {"R2", {128, 96}}});
    Part jumper("R", "R9", {{"A", {64, 64}}, {"B", {64, 128}}});
    // The value "0" turns an ordinary resistor into a jumper, whose current cannot be named.
    SetComponentAttribute(&jumper.comp, ATTR_VALUE, "0");
    Part urc("U", "U1", {{"A", {64, 0}}, {"B", {64, 64}}, {"C", {96, 32}}});
    struct Case {
        const char* what;
        std::vector<const sComp*> parts;
        bool chain;            // E2 reaches R1 through two further wires
        int labels;            // 0 none, 1 at E1, 2 at both ends
        const char* expected;
    };
    // Current flowing right leaves R1 through its second pin, which is I(R1) without a sign. A
    // label rules out only its own side, so one label still leaves the other side to plot. A
    // dangling end or a jumper voids the whole wire, even with a nameable part at the other end.
    const Case cases[] = {
        {"resistor to capacitor", {&r1.comp, &c1.comp}, false, 0, "I(R1)"},
        {"through further wires", {&r1.comp, &c1.comp}, true, 0, "I(R1)"},
        {"a label on one side", {&r1.comp, &c1.comp}, false, 1, "I(R1)"},
        {"labels on both sides", {&r1.comp, &c1.comp}, false, 2, ""},
        {"a dangling end", {&c1.comp}, false, 0, ""},
        {"a transmission line's side", {&r1.comp, &t1.comp}, false, 0, "I(R1)"},
        {"a jumper", {&r1.comp, &jumper.comp}, false, 0, ""},
        {"the second pin of a URC line", {&r1.comp, &urc.comp}, false, 0, "I(R1)"},
    };
    SchProbeSource top;
    for (const Case& c : cases) {
        WireSheet s;
        for (const sComp* p : c.parts) s.comps.push_back(*p);
        // This is wire 0, the one probed; its first end E1 is always (64, 64). In the chain case
        // E2 stops at (32, 64), and R1 is found only by following the net to (16, 64) and (0, 64).
        s.Wire({64, 64}, c.chain ? sPoint{32, 64} : sPoint{0, 64});
        if (c.chain) {
            s.Wire({32, 64}, {16, 64});
            s.Wire({16, 64}, {0, 64});
            // A wire of another net, which the search must leave out.
            s.Wire({200, 200}, {300, 200}, "other");
        }
        if (c.labels >= 1) s.Label({64, 64});
        if (c.labels >= 2) s.Label({c.chain ? 32 : 0, 64});
        const sSchematic* sch = s.Build();
        EXPECT_EQ(ComputeWireCurrent(top, sch, &sch->wire[0]), c.expected) << c.what;
    }
    // The second pin of a URC line counts -1 with the current name "-I(U1#rhi1)": on side 1
    // it is written with the minus, on side 2 without (a long name makes the other side the
    // longer text, so the URC's side is the one plotted).
    Part longName("R", "Rlong_name", {{"A", {0, 0}}, {"B", {0, 64}}});
    Part urcAtE2("U", "U1", {{"A", {0, 0}}, {"B", {0, 64}}, {"C", {32, 32}}});
    Part longAtE1("R", "Rlong_name", {{"A", {64, 0}}, {"B", {64, 64}}});
    // The shorter text wins: "-I(U1#rhi1)" has 11 characters, "I(Rlong_name)" 13. With the URC at
    // the right end, flow to the right enters its pin and keeps the pin's own sign. At the left
    // end the flow leaves the pin, and the two minus signs cancel.
    for (bool urcFirst : {true, false}) {
        WireSheet w;
        w.comps.push_back(urcFirst ? urc.comp : urcAtE2.comp);
        w.comps.push_back(urcFirst ? longName.comp : longAtE1.comp);
        w.Wire({64, 64}, {0, 64});
        const sSchematic* sheet = w.Build();
        EXPECT_EQ(ComputeWireCurrent(top, sheet, &sheet->wire[0]),
                  urcFirst ? "-I(U1#rhi1)" : "I(U1#rhi1)");
    }
    // The ends are taken in the order that makes the current flow right along a level wire
    // and down a plumb one, whichever way the wire is stored.
    WireSheet flipped;
    flipped.comps.push_back(r1.comp);
    flipped.comps.push_back(c1.comp);
    // The first table row's wire stored backwards. Taking the ends as stored would reverse the
    // sign.
    flipped.Wire({0, 64}, {64, 64});
    const sSchematic* f = flipped.Build();
    EXPECT_EQ(ComputeWireCurrent(top, f, &f->wire[0]), "I(R1)");
    // The result is the factor by which a pin's current enters the sum: 1, -1, or 0 for a pin that
    // carries none, such as the control pin of an E source. -99 is no factor but the answer for a
    // pin or letter that cannot be handled, so test for it before multiplying.
    EXPECT_EQ(HowToContribute('U', 2), -1);
    EXPECT_EQ(HowToContribute('U', 4), -99);
    EXPECT_EQ(HowToContribute('E', 3), 0);
    EXPECT_EQ(HowToContribute('S', 1), 1);
    EXPECT_EQ(HowToContribute('K', 1), -99);
}

TEST(SchProbe, BusNetsAndArrayedInstances) {
    edtest::TempDir dir;
    const char* bus = "D[0:1]";
    sWire wire{0, 0, bus, {{64, 0}, {0, 0}}};
    Part array("R", "R[0:1]", {{"A", {0, 100}}, {"B", {0, 164}}});
    sSchematic sch{};
    sch.wire = &wire;
    sch.nWires = 1;
    sch.comp = &array.comp;
    sch.nComps = 1;
    SchViewState view;
    view.m_sch = &sch;
    struct Case {
        std::vector<std::pair<std::string, std::string>> vars;
        sPoint at;
        int code;
        const char* expression;
    };
    // The name stands for the elements [0] and [1]. If both are in the data, the code gains
    // kProbeSeveral and the text is the bare name, not an expression. If just one is there, the
    // probe gives that element's ordinary expression, as with V(D[1]). The probe points are the
    // middles of the wire (x = 32) and of the part (y = 132, between 100 and 164).
    const Case cases[] = {
        {{{"time", "time"}, {"V(d[0])", "voltage"}, {"V(d[1])", "voltage"}}, {32, 0},
         kProbeVoltage + kProbeSeveral, "D[0:1]"},
        {{{"time", "time"}, {"V(d[1])", "voltage"}}, {32, 0}, kProbeVoltage, "V(D[1])"},
        {{{"time", "time"}, {"V(x)", "voltage"}}, {32, 0}, kProbeNothing, ""},
        {{{"time", "time"}, {"I(R[0])", "device_current"}, {"I(R[1])", "device_current"}},
         {0, 132}, kProbeCurrentDown + kProbeSeveral, "R[0:1]"},
        {{{"time", "time"}, {"I(R[0])", "device_current"}}, {0, 132}, kProbeCurrentDown, "I(R[0])"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case its own file, 0.raw, 1.raw and so on, in the shared
        // directory.
        auto data = edtest::ReadRawText(dir / (std::to_string(n++) + ".raw"),
                                        edtest::AsciiRaw("Transient Analysis", c.vars));
        ASSERT_TRUE(data);
        SchProbeSource source{data.get(), nullptr};
        std::string e;
        EXPECT_EQ(IsXprobeable(view, source, &e, c.at, 0), c.code) << c.expression;
        EXPECT_EQ(e, c.expression);
    }
    // Drops the pointers to the local wire and part, which the sheet only borrowed.
    std::memset(&sch, 0, sizeof sch);
}

}  // namespace

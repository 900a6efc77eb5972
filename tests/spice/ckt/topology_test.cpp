// Floating-node and voltage-loop checks: the messages, and agreement with the plain
// relabelling passes on the registration tables (written out here the slow way).
#include "ckt_fixture.h"

#include "spice/sparse/spmatrix.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace SPICE_NS {
// Larger node number first, 0 for ground, and second set to -1 when a node was registered alone.
// The layout must match the definition that Connections is built with, since the tests read the
// table through this declaration.
struct sFloatingConnection {
    int first;
    int second;
};
extern sFloatingConnection* Connections;
extern int Nconnections;
extern int NleakageResistors;
}  // namespace SPICE_NS

namespace ckttest {
namespace {

class Topology : public CircuitTest {
protected:
    // The registration tables are globals rather than part of ckt, so a fresh circuit does not
    // empty them. Without the two Destroy calls, pairs left by one test would show up in the next
    // one's messages.
    void SetUp() override {
        CircuitTest::SetUp();
        DestroyFloatingNodeConnections();
        DestroyVoltageShorts();
        NIinit(ckt);
    }
    // Nodes n1 .. nCount, numbered 1 .. count.
    void MakeNodes(int count) {
        for (int k = 1; k <= count; k++) Node(("n" + std::to_string(k)).c_str());
    }
    std::string FloatingLog() {
        LogCapture log;
        CheckforFloatingNodes(ckt);
        return log.Text();
    }
};

// The floating-node relabelling pass exactly as the check is defined: every occurrence of a
// number in the whole table is rewritten, pair by pair.
std::vector<int> SlowFloatingLabels(std::vector<std::pair<int, int>> table) {
    for (size_t k = 0; k < table.size(); k++) {
        // Copies, not references: the inner loop rewrites table[k] too, and a and b have to keep
        // the values that from and to were chosen by.
        auto [a, b] = table[k];
        if (a < 0 || b < 0) continue;
        int from, to;
        // Ground survives a merge whichever side it is on: b normally takes a's number, but when b
        // is 0 it is a that becomes 0. With (2,1), (3,0) the first pair turns every 1 into 2, the
        // second turns 3 into 0, and label 2 is left floating.
        if (b != 0) {
            from = b;
            to = a;
        } else if (a != 0) {
            from = a;
            to = 0;
        } else {
            continue;
        }
        for (auto& p : table) {
            if (p.first == from) p.first = to;
            if (p.second == from) p.second = to;
        }
    }
    std::vector<int> labels;
    for (auto [a, b] : table) {
        // Numbers still above zero never merged with ground. The test also skips the -1 of a lone
        // node, whose first number was still relabelled along with the others.
        if (a > 0) labels.push_back(a);
        if (b > 0 && b != a) labels.push_back(b);
    }
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    return labels;
}

// The loop search for one entry exactly as defined: relabel a work copy of the other pairs.
int SlowIsLooped(const std::vector<std::pair<int, int>>& shorts, int i) {
    const int a = shorts[size_t(i)].first, b = shorts[size_t(i)].second;
    std::vector<std::pair<int, int>> work;
    // Leaving out entry i moves each later entry down one place, which the return below has to
    // undo.
    for (size_t k = 0; k < shorts.size(); k++)
        if (int(k) != i) work.push_back(shorts[k]);
    auto in = [&](int x) { return x == a || x == b; };
    for (size_t p = 0; p < work.size(); p++) {
        auto [w1, w2] = work[p];
        int from, to;
        // The number replaced is never a or b, so both ends of entry i keep their labels while the
        // other nodes collapse onto them. A pair already joining two end labels is skipped, as
        // relabelling it would merge the ends themselves.
        if (in(w1) && !in(w2)) {
            from = w2;
            to = w1;
        } else if (!in(w1)) {
            from = w1;
            to = w2;
        } else {
            continue;
        }
        for (auto& q : work) {
            if (q.first == from) q.first = to;
            if (q.second == from) q.second = to;
        }
    }
    // A remaining pair that joins a to b closes a loop through entry i. For (0,1), (1,2), (0,2)
    // and i = 0, work is (1,2), (0,2); 2 becomes 1, giving (1,1), (0,1), so p = 1 matches and
    // entry 2 is returned.
    for (size_t p = 0; p < work.size(); p++)
        if ((work[p].first == a && work[p].second == b) ||
            (work[p].first == b && work[p].second == a))
            return int(p) < i ? int(p) : int(p) + 1;
    return -1;
}

TEST_F(Topology, CapacitorOnlyNodeFloatsUntilAResistorGroundsIt) {
    MakeNodes(1);
    AddFloatingNode(1);  // what a capacitor registers
    EXPECT_EQ("WARNING: Node N1 is floating.\n\n", FloatingLog());
    EXPECT_EQ(1, ckt->CKTfloatingNodes);

    // The earlier lone entry for node 1 stays registered; the new pair relabels it to 0. The count
    // going back to 0 shows that each check starts it afresh.
    AddFloatingNodeConnection(1, 0);  // a resistor to ground
    EXPECT_EQ("", FloatingLog());
    EXPECT_EQ(0, ckt->CKTfloatingNodes);
}

TEST_F(Topology, AGroupFloatingTogetherIsNamedOnceByItsLabel) {
    MakeNodes(4);
    AddFloatingNodeConnection(1, 2);  // stored (2, 1): 1 is relabelled 2
    AddFloatingNodeConnection(3, 0);
    AddFloatingNodeConnection(4, 0);
    EXPECT_EQ("WARNING: Node N2 is floating.\n\n", FloatingLog());
}

TEST_F(Topology, FloatingGroupsGetLeakageWhenGfloatIsPositive) {
    MakeNodes(3);
    AddFloatingNode(1);
    AddFloatingNode(3);
    ckt->CKTgfloat = 1e-12;
    FloatingLog();
    EXPECT_EQ(2, ckt->CKTfloatingNodes);
    EXPECT_EQ(2, NleakageResistors);
    Real* diag = spGetElement(ckt->CKTmatrix, 3, 3);
    *diag = 0.0;
    // The diagonal is cleared first, so it shows just this stamp: the 1e-9 passed in, not the
    // 1e-12 in CKTgfloat.
    StampLeakages(1e-9);
    EXPECT_DOUBLE_EQ(1e-9, *diag);
}

TEST_F(Topology, RegistrationKeepsEachPairOnceAndOnlyWhileChecking) {
    AddFloatingNodeConnection(1, 2);
    AddFloatingNodeConnection(2, 1);
    AddFloatingNodeConnection(0, 0);
    AddFloatingNodeConnection(3, 3);
    AddFloatingNode(3);
    // Five calls leave two entries: (2,1) repeats the first pair, while (0,0) and (3,3) join
    // nothing. An assertion, because the lines below index the table.
    ASSERT_EQ(2, Nconnections);
    EXPECT_EQ(2, Connections[0].first);
    EXPECT_EQ(1, Connections[0].second);
    EXPECT_EQ(3, Connections[1].first);
    EXPECT_EQ(-1, Connections[1].second);
    // The lookup compares the numbers in the order given, so (1,2) counts as new although the pair
    // is stored as (2,1).
    EXPECT_EQ(0, IsNewConnection(2, 1));
    EXPECT_EQ(1, IsNewConnection(1, 2));

    DoTopologyChecking = 0;
    AddFloatingNodeConnection(5, 4);
    AddFloatingNode(6);
    AddVoltageShort("v1", 1, 1);
    EXPECT_EQ(2, Nconnections);
    EXPECT_EQ("", FatalText([&] { CheckforVoltageLoops(ckt); }));
}

TEST_F(Topology, FloatingLabelsAgreeWithTheRelabellingPass) {
    // The fixed seed and plain remainders give the same tables on each run, so a reported round
    // can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; round++) {
        DestroyFloatingNodeConnections();
        const int nodes = 2 + int(rng() % 12);
        // The circuit lasts through all rounds, so its nodes are made once. The highest number
        // drawn is 13, which 14 nodes cover.
        if (round == 0) MakeNodes(14);
        std::vector<std::pair<int, int>> table;
        int pairs = int(rng() % 16);
        for (int k = 0; k < pairs; k++) {
            int a = int(rng() % unsigned(nodes + 1));
            int b = int(rng() % unsigned(nodes + 1));
            if (rng() % 5 == 0) {
                AddFloatingNode(a);
            } else {
                AddFloatingNodeConnection(a, b);
            }
        }
        // Read back from the real table because registration reorders pairs and drops some, and
        // the resulting labels depend on that order.
        for (int k = 0; k < Nconnections; k++)
            table.emplace_back(Connections[k].first, Connections[k].second);
        std::string expected;
        std::vector<int> labels = SlowFloatingLabels(table);
        for (int l : labels) expected += "WARNING: Node N" + std::to_string(l) + " is floating.\n";
        if (!labels.empty()) expected += "\n";
        ASSERT_EQ(expected, FloatingLog()) << "round " << round;
    }
}

TEST_F(Topology, LoopSearchAgreesWithTheRelabellingPass) {
    std::mt19937 rng(777);
    for (int round = 0; round < 300; round++) {
        DestroyVoltageShorts();
        const int nodes = 2 + int(rng() % 8);
        const int count = 1 + int(rng() % 9);
        std::vector<std::pair<int, int>> shorts;
        for (int k = 0; k < count; k++) {
            int a = int(rng() % unsigned(nodes)), b = int(rng() % unsigned(nodes));
            // Equal ends would raise the shorted-element message instead. With 4 nodes, a = b = 3
            // becomes 3 and 0.
            if (a == b) b = (a + 1) % nodes;
            AddVoltageShort(("v" + std::to_string(k)).c_str(), a, b);
            // Smaller number first, so that plain equality below recognises parallel entries
            // registered in opposite directions.
            shorts.emplace_back(std::min(a, b), std::max(a, b));
        }
        for (int i = 0; i < count; i++)
            ASSERT_EQ(SlowIsLooped(shorts, i), IsLooped(i)) << "round " << round << " entry " << i;

        // The whole check reports the first entry, in table order, that has a partner.
        std::string expected;
        // Parallel pairs are looked for across the whole table before any loop, so one at entry 2
        // is reported ahead of a loop at entry 0.
        for (int i = 0; i < count && expected.empty(); i++)
            for (int j = 0; j < count; j++)
                if (j != i && shorts[size_t(j)] == shorts[size_t(i)]) {
                    expected = "V" + std::to_string(j) + " and voltage source V" +
                               std::to_string(i) + " are paralleled";
                    break;
                }
        for (int i = 0; i < count && expected.empty() && count >= 3; i++)
            if (int j = SlowIsLooped(shorts, i); j >= 0)
                expected = "V" + std::to_string(j) + " is in a loop involving voltage source V" +
                           std::to_string(i) + " ";
        std::string message = FatalText([&] { CheckforVoltageLoops(ckt); });
        if (expected.empty())
            EXPECT_EQ("", message) << "round " << round;
        else
            EXPECT_NE(std::string::npos, message.find("Voltage source " + expected))
                << "round " << round << ": " << message;
    }
}

TEST_F(Topology, ElementDescriptions) {
    char buffer[600];
    // The first letter of the name picks the wording, the name is put in upper case, and the last
    // argument chooses a capital for the start of a sentence.
    palatalize(buffer, "l1", 1);
    EXPECT_STREQ("Inductor L1", buffer);
    palatalize(buffer, "Lx", 0);
    EXPECT_STREQ("inductor LX", buffer);
    palatalize(buffer, "vin", 1);
    EXPECT_STREQ("Voltage source VIN", buffer);
    palatalize(buffer, "e1", 0);
    EXPECT_STREQ("voltage source E1", buffer);
    // The name is far longer than the buffer; the text must be cut so that its terminator still
    // fits.
    std::string longName(2000, 'v');
    palatalize(buffer, longName.c_str(), 1);
    EXPECT_LT(std::strlen(buffer), sizeof buffer);
}

// names is read with the same index as shorts and needs a name for each pair. An empty message
// means that the check must stay silent.
struct LoopCase {
    const char* label;
    std::vector<std::pair<int, int>> shorts;  // registered as v0, v1, ... unless named below
    std::vector<const char*> names;
    std::string message;
};

TEST_F(Topology, VoltageLoopMessages) {
    const std::string fix = "You will need to correct the circuit or add some series resistance.";
    const LoopCase cases[] = {
        {"shorted inductor", {{1, 1}}, {"l1"},
         "Inductor L1 is shorted making an over-defined circuit matrix...\n" + fix},
        {"parallel sources", {{1, 0}, {1, 0}}, {"vin", "vref"},
         "Voltage source VREF and voltage source VIN are paralleled making an over-defined "
         "circuit matrix.\n" + fix},
        {"three sources around a loop", {{1, 0}, {2, 1}, {2, 0}}, {"v1", "v2", "v3"},
         "Voltage source V3 is in a loop involving voltage source V1 and other\nvoltage sources "
         "and/or inductors making an over-defined circuit matrix.\n\n" + fix},
        {"loop after a bridge", {{3, 4}, {1, 0}, {2, 1}, {2, 0}}, {"v9", "la", "v2", "v3"},
         "Voltage source V3 is in a loop involving inductor LA and other\nvoltage sources "
         "and/or inductors making an over-defined circuit matrix.\n\n" + fix},
        {"a chain is fine", {{1, 0}, {2, 1}, {3, 2}}, {"v1", "v2", "v3"}, ""},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, a loop from an earlier case would still be found and reported for the
        // later ones.
        DestroyVoltageShorts();
        for (size_t k = 0; k < c.shorts.size(); k++)
            AddVoltageShort(c.names[k], c.shorts[k].first, c.shorts[k].second);
        EXPECT_EQ(c.message, FatalText([&] { CheckforVoltageLoops(ckt); }));
    }
}

TEST_F(Topology, LinearAcAnalysisToleratesLoops) {
    Resistor("r1", "n1", "0", 1e3);
    AddVoltageShort("v1", 1, 0);
    AddVoltageShort("v2", 2, 1);
    AddVoltageShort("v3", 2, 0);
    ckt->CKTanalysisCmd = strdup(".ac dec 10 1 1meg");
    EXPECT_EQ("", FatalText([&] { CheckforVoltageLoops(ckt); }));
    std::free(ckt->CKTanalysisCmd);
    // The same three shorts are still registered, so the message now shows that the silence above
    // came from the .ac command.
    ckt->CKTanalysisCmd = strdup(".tran 1m");
    EXPECT_NE("", FatalText([&] { CheckforVoltageLoops(ckt); }));
}

}  // namespace
}  // namespace ckttest

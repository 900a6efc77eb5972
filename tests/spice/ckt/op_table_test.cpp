// The device operating-point table printer.
#include "op_fixture.h"

#include "spice/ckt/opprint.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace optest {
namespace {

const char* const kLabels[] = {"Name: ", "Model:", "Id:   "};

// One device's column: name, model and one value.
struct Device {
    std::string name, model;
    Real id;
};

std::string Table(const std::vector<Device>& devices) {
    StepState = 0;
    LogCapture log;
    InitOpPoint("Diodes", kLabels, 3);
    for (const Device& d : devices) {
        Real id = d.id;
        void* values[] = {const_cast<char*>(d.name.c_str()), const_cast<char*>(d.model.c_str()),
                          &id};
        DumpDeviceOpPoint(values);
    }
    DumpDeviceOpPoint(nullptr);
    EXPECT_EQ(0u, Nquantities);
    return log.Text();
}

TEST(OpTable, OneDeviceLayout) {
    EXPECT_EQ("                        --- Diodes ---\n"
              "Name:      d1\n"
              "Model:   1n4148\n"
              "Id:      2.50e-03\n"
              "\n",
              Table({{"d1", "1n4148", 2.5e-3}}));
}

TEST(OpTable, FieldsAreCentredAndTrailingBlanksCut) {
    // Two columns: the first field keeps its trailing blanks, the last loses them.
    const std::string text = Table({{"d1", "1n4148", 2.5e-3}, {"d2", "1n4148", -1.0}});
    EXPECT_NE(std::string::npos, text.find("Name:      d1          d2\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Model:   1n4148      1n4148\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Id:      2.50e-03   -1.00e+00\n")) << text;
}

// Every finite value is shown, also one beyond 1e99 (a threshold voltage of 1e300 is the
// model's own value); only a value that is not a finite number shows as NaN.
TEST(OpTable, LargeValuesAreShownAndOnlyNonFiniteOnesAsNaN) {
    const Real inf = std::numeric_limits<Real>::infinity();
    const std::string text =
        Table({{"d1", "m", 1e300}, {"d2", "m", std::nan("")}, {"d3", "m", -1e99},
               {"d4", "m", 9.9e98}, {"d5", "m", -inf}});
    EXPECT_NE(std::string::npos,
              text.find("Id:     1.00e+300      NaN      -1.00e+99    9.90e+98      NaN\n"))
        << text;
    EXPECT_EQ(std::string::npos, Table({{"d1", "m", inf}}).find("inf")) << text;
}

TEST(OpTable, BlocksOfFiveDevices) {
    std::vector<Device> seven;
    for (int i = 1; i <= 7; i++) seven.push_back({"d" + std::to_string(i), "m", 1e-3});
    const std::string text = Table(seven);
    EXPECT_NE(std::string::npos,
              text.find("Name:      d1          d2          d3          d4          d5\n"
                        "Model:      m           m           m           m           m\n"))
        << text;
    EXPECT_NE(std::string::npos,
              text.find("\n\nName:      d6          d7\n"))
        << text;
    EXPECT_EQ(text.size() - 2, text.rfind("\n\n"));  // the last block ends with an empty line
}

TEST(OpTable, EmptyTableWritesOnlyItsHeading) {
    EXPECT_EQ("                        --- Diodes ---\n", Table({}));
}

TEST(OpTable, LongNamesWidenTheFieldAndGrowTheRows) {
    const std::string model(30, 'm');
    std::vector<Device> devices;
    for (int i = 1; i <= 5; i++) devices.push_back({"d" + std::to_string(i), model, 1.0});
    const std::string text = Table(devices);
    // Five fields of 31 characters after the label: well past the first 128 bytes.
    std::string expected = "Model:";
    for (int i = 0; i < 5; i++) expected += " " + model;
    EXPECT_NE(std::string::npos, text.find(expected + "\n")) << text;
    EXPECT_NE(std::string::npos, text.find("                             d5\n")) << text;
}

TEST(OpTable, PadField) {
    const struct {
        const char* text;
        int width;
        const char* expected;
    } cases[] = {
        {"d1", 12, "     d1     "},
        {"abc", 6, "  abc "},  // the odd blank goes left
        {"abcdef", 6, "abcdef"},
        {"abcdefgh", 6, "abcdefgh"},
    };
    for (const auto& c : cases) {
        char buffer[32];
        PadField(buffer, c.text, c.width);
        EXPECT_STREQ(c.expected, buffer) << c.text << " in " << c.width;
    }
}

}  // namespace
}  // namespace optest

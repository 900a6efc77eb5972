// The IGBT's expansion: the generated cards of a model against a golden text, the scaling by
// mfactor, instance overrides, and the removal by a zero area.
#include "devbench.h"

#include "spice/dev/igbt/igbtdefs.h"
#include "testpaths.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace SPICE_NS {
namespace {

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(testpaths::Fixtures()) + "/igbt/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The cards of one instance "z1" on nodes c, g, e at 27 C, one per line.
std::string Expansion(sIGBTmodel& m, sIGBTinstance& h, bool* generated = nullptr) {
    IGBTmodelDefaults(&m, 300.15);
    char name[] = "z1";
    h.GENname = name;
    const bool made = IGBTinstanceDefaults(&m, &h, 300.15);
    if (generated) *generated = made;
    std::string out;
    if (!made) return out;
    for (const sIGBTcard& c : IGBTexpand(&m, &h, "c", "g", "e")) out += c.text + "\n";
    return out;
}

// The cards must equal the golden text. The extended build computes the derived values in
// long double, so there every number may differ from the golden one in its last printed digit.
void ExpectGoldenCards(const std::string& golden, const std::string& got) {
    if constexpr (!Build::kExtended) {
        EXPECT_EQ(golden, got);
    } else {
        // The extended build names the base-current card "bibss_bdqdt:" (the double build's
        // golden text has "bibss:").
        const std::string want =
            std::regex_replace(golden, std::regex("(^|\n)bibss:"), "$1bibss_bdqdt:");
        EXPECT_NE(want, golden);
        static const std::regex number(R"([0-9]*\.?[0-9]+(e[-+]?[0-9]+)?)");
        auto skeleton = [](const std::string& s, std::vector<double>* values) {
            std::string out;
            auto last = s.cbegin();
            for (std::sregex_iterator it(s.begin(), s.end(), number), end; it != end; ++it) {
                out.append(last, s.cbegin() + it->position());
                out += '#';
                values->push_back(std::strtod(it->str().c_str(), nullptr));
                last = s.cbegin() + it->position() + it->length();
            }
            out.append(last, s.cend());
            return out;
        };
        std::vector<double> a, b;
        EXPECT_EQ(skeleton(want, &a), skeleton(got, &b));
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i], b[i], 1e-13 * std::abs(a[i])) << i;
    }
}

TEST(IgbtExpansion, DefaultModelGivesTheGoldenCards) {
    sIGBTmodel m{};
    sIGBTinstance h{};
    const std::string text = Expansion(m, h);
    ExpectGoldenCards(Fixture("default_cards.txt"), text);
    size_t lines = 0, models = 0;
    for (size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p++) lines++;
    for (size_t p = 0; (p = text.find(".model ", p)) != std::string::npos; p++) models++;
    EXPECT_EQ(26u, lines);
    EXPECT_EQ(1u, models);
}

// mfactor = 2 makes two devices in parallel: it doubles the area, the gate-drain overlap area
// and the transconductance before every derived value (the card text equals the one of
// area = 2e-5, agd = 1e-5, kp = 0.76); instance values override the model's for that instance only; mfactor = 0
// generates nothing.
TEST(IgbtExpansion, MfactorOverridesAndZeroArea) {
    sIGBTmodel m1{}, m2{};
    sIGBTinstance twice{}, bigger{};
    twice.mfactor = 2.0;
    twice.flags |= IGBT_MFACTOR_GIVEN;
    bigger.area = 2e-5;
    bigger.agd = 1e-5;
    bigger.kp = 0.76;
    bigger.flags |= IGBT_AREA_GIVEN | IGBT_AGD_GIVEN | IGBT_KP_GIVEN;
    EXPECT_EQ(Expansion(m2, bigger), Expansion(m1, twice));

    sIGBTmodel ma{}, mb{};
    ma.kp = 0.5;
    ma.tau = 1e-6;
    ma.given = IGBTM_KP | IGBTM_TAU;
    sIGBTinstance own{};
    own.kp = 0.5;
    own.tau = 1e-6;
    own.flags = IGBT_KP_GIVEN | IGBT_TAU_GIVEN;
    sIGBTinstance plain{};
    EXPECT_EQ(Expansion(ma, plain), Expansion(mb, own));

    sIGBTmodel mz{};
    sIGBTinstance zero{};
    zero.mfactor = 0.0;
    zero.flags |= IGBT_MFACTOR_GIVEN;
    bool generated = true;
    EXPECT_EQ("", Expansion(mz, zero, &generated));
    EXPECT_FALSE(generated);
}

// A parameter whose derived values are undefined (a negative doping under a square root)
// marks the cards that carry them.
TEST(IgbtExpansion, UndefinedValuesAreMarked) {
    sIGBTmodel m{};
    m.nb = -1e14;
    m.given = IGBTM_NB;
    sIGBTinstance h{};
    IGBTmodelDefaults(&m, 300.15);
    char name[] = "z1";
    h.GENname = name;
    ASSERT_TRUE(IGBTinstanceDefaults(&m, &h, 300.15));
    int undefined = 0;
    for (const sIGBTcard& c : IGBTexpand(&m, &h, "c", "g", "e")) undefined += c.finite ? 0 : 1;
    EXPECT_GT(undefined, 0);
}

}  // namespace
}  // namespace SPICE_NS

// Devices at rest with their junction and gate charges behind small series resistances, in
// batch runs: the transient ends with the points a circuit of resistors takes, with either
// integration method and at high reverse bias. Rounding of the internal node voltages once
// made the charge currents circle from one iteration to the next and the steps collapse.
#include "deck_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace e2e {
namespace {

TEST(ChargesAtRest, BehindSeriesResistancesTheyEndWithTheRestingPoints) {
    // V stands for the applied voltage.
    const struct {
        const char* family;
        const char* cards;
    } cases[] = {
        {"diode", "d1 0 k dj\nvk k 0 V\n.model dj d cjo=100p rs=0.02\n"},
        {"diode with transit time and sidewall",
         "d1 0 k dj\nvk k 0 V\n.model dj d cjo=100p rs=0.02 tt=10n cjsw=50p\n"},
        {"bjt", "q1 c 0 0 qn\nvc c 0 V\n"
                ".model qn npn cje=100p cjc=100p rc=0.02 rb=0.02 re=0.02 cjs=10p\n"},
        {"bjt with substrate and split base-collector charge",
         "q1 c 0 0 s qn\nvc c 0 V\nvs s 0 -V\n"
         ".model qn npn cjc=200p cjs=100p rc=0.02 rb=0.02 re=0.02 xcjc=0.5\n"},
        {"jfet", "j1 d 0 0 jn\nvd d 0 V\n.model jn njf cgs=100p cgd=100p rd=0.02 rs=0.02\n"},
        {"mesfet", "z1 d 0 0 zn\nvd d 0 V\n.model zn nmf cgs=100p cgd=100p rd=0.02 rs=0.02\n"},
        {"mos1", "m1 d 0 0 0 mn w=10u l=1u\nvd d 0 V\n.model mn nmos level=1 cbd=100p "
                 "cbs=100p rd=0.02 rs=0.02 cgdo=1n cgso=1n tox=20n\n"},
        {"mos2", "m1 d 0 0 0 mn w=10u l=1u\nvd d 0 V\n.model mn nmos level=2 cbd=100p "
                 "cbs=100p rd=0.02 rs=0.02 cgdo=1n cgso=1n tox=20n\n"},
        {"mos3", "m1 d 0 0 0 mn w=10u l=1u\nvd d 0 V\n.model mn nmos level=3 cbd=100p "
                 "cbs=100p rd=0.02 rs=0.02 cgdo=1n cgso=1n tox=20n\n"},
    };
    for (const auto& c : cases) {
        for (const char* method : {"trap", "gear"}) {
            for (const std::string volts : {"20", "50", "150"}) {
                std::string cards = c.cards;
                for (size_t at = cards.find(" V\n"); at != std::string::npos;
                     at = cards.find(" V\n", at))
                    cards.replace(at + 1, 1, volts);
                for (size_t at = cards.find(" -V\n"); at != std::string::npos;
                     at = cards.find(" -V\n", at))
                    cards.replace(at + 2, 1, volts);
                const std::string where =
                    std::string(c.family) + ", " + method + ", " + volts + " V";
                TempDir dir;
                ASSERT_TRUE(RunsWithin(dir, "rest",
                                       "rest\n" + cards + ".options method=" + method +
                                           "\n.tran 5n 100n\n.end\n",
                                       60))
                    << where;
                const std::string log = ReadFile(dir.path() / "rest.log");
                const size_t at = log.find("tranpoints = ");
                ASSERT_NE(std::string::npos, at) << where << "\n" << log;
                EXPECT_LT(std::stol(log.substr(at + 13)), 1200) << where;
            }
        }
    }
}

}  // namespace
}  // namespace e2e

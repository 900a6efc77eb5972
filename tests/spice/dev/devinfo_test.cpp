// The families' descriptors are the ones in the device table, with their
// operations, output entries and record sizes.
#include "spice/precision.h"

#include "spice/ckt/devdefs.h"
#include "spice/dev/isrc/isrcdefs.h"
#include "spice/dev/res/resdefs.h"
#include "spice/dev/vsrc/vsrcdefs.h"

#include <gtest/gtest.h>

#include <cstring>

namespace SPICE_NS {
namespace {

TEST(Descriptors, TheTableHoldsTheFamiliesOwnDescriptors) {
    // Registration comes first because the checks below index DEVices by type.
    DEVregister();
    struct Case { int type; sDeviceInfo* info; int parms, modelParms, size;
                  int (*param)(int, uIFvalue*, sGENinstance*); };
    // The parameter counts are literals, so a keyword added to or dropped from a family must be
    // matched here, while the record size follows the struct through sizeof.
    for (Case c : {Case{DEV_RES, &RESinfo, 18, 29, int(sizeof(sRESinstance)), RESparam},
                   Case{DEV_VSRC, &VSRCinfo, 20, 0, int(sizeof(sVSRCinstance)), VSRCparam},
                   Case{DEV_ISRC, &ISRCinfo, 19, 0, int(sizeof(sISRCinstance)), ISRCparam}}) {
        const sDeviceInfo* d = DEVices[c.type];
        // Compares addresses, so an equal copy of the descriptor would fail; the assert ends the
        // test before a wrong or null entry is read further.
        ASSERT_EQ(d, c.info) << c.type;
        EXPECT_EQ(d->terminals, 2);
        EXPECT_EQ(d->numInstanceParms, c.parms);
        EXPECT_EQ(d->numModelParms, c.modelParms);
        EXPECT_EQ(d->param, c.param);
        EXPECT_EQ(d->instanceSize, c.size);
        EXPECT_STREQ(d->currentSense[0].label, "I(%s)");
        EXPECT_STREQ(d->ports[0].currentLabel, "I(%s)");
        EXPECT_STREQ(d->ports[0].voltageLabel, "V(%s)");
        EXPECT_NE(d->ports[0].cplxCurrent, nullptr);
        // Power must use the very function that gives the port current, not merely one with equal
        // results.
        EXPECT_EQ(d->power[0].current, d->ports[0].current);
        // One sense entry per family: the slot after it has a null current.
        EXPECT_EQ(d->currentSense[1].current, nullptr);
        // Operations the family does not have are filled with the defaults.
        EXPECT_NE(d->getic, nullptr);
        EXPECT_NE(d->energy, nullptr);
        for (int i = 0; i < d->numInstanceParms; i++) EXPECT_GT(d->instanceParms[i].id, 0);
        // Runs for the resistor's 29 entries only, since both sources have a model count of 0.
        for (int i = 0; i < d->numModelParms; i++) EXPECT_GT(d->modelParms[i].id, 100);
    }
    EXPECT_EQ(DEVices[DEV_VSRC]->findBr, VSRCfindBr);
    EXPECT_EQ(DEVices[DEV_ISRC]->currentSense[0].current, ISRCcurrentSense);
}

}  // namespace
}  // namespace SPICE_NS

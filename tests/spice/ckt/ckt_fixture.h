// Shared helpers of the circuit-core tests: a clean run state per test, a log captured into
// memory, fatal errors caught as text, and small circuit builders.
#pragma once

#include "spice/precision.h"

#include "../circuit_fixture.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/res/resdefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/spice/runstate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace ckttest {

using namespace SPICE_NS;

using circuittest::FatalText;
using circuittest::LogCapture;
using circuittest::Name;

// A circuit built through the circuit API, destroyed at the end of the test.
class CircuitTest : public ::testing::Test {
protected:
    void SetUp() override {
        CKTsetupCalled = false;
        GoundNodeUsed = false;
        DoTopologyChecking = 1;
        StepState = 0;
        FreeTrash();
        ckt = CKTinit();
        CKTground(ckt, &ground, Name("0"));
    }
    void TearDown() override {
        DestroyVoltageShorts();
        DestroyFloatingNodeConnections();
        InitializeLeakagePaths(0);
        CKTdestroy(ckt);
        FreeFlatnetlist();
        FreeTrash();
        CKTsetupCalled = false;
        GoundNodeUsed = false;
        DoTopologyChecking = 1;
    }

    // The node of that name, made on first use; "0" is ground.
    sCKTnode* Node(const char* name) {
        return circuittest::FindOrMakeNode(ckt, name);
    }

    sGENinstance* Element(int type, const char* name, std::initializer_list<const char*> nodes,
                          const char* model = "default") {
        sGENmodel* m = CKTmodCrt(ckt, type, Name(model));
        sGENinstance* inst = CKTcrtElt(ckt, m, Name(name));
        int k = 1;
        // The terminal names belong to the instance (its family's destroy frees them).
        for (const char* n : nodes) CKTbindNode(inst, k++, Node(n), strdup(n));
        return inst;
    }

    sGENinstance* Resistor(const char* name, const char* a, const char* b, Real ohms) {
        sGENinstance* r = Element(DEV_RES, name, {a, b});
        uIFvalue v;
        v.rValue = ohms;
        EXPECT_EQ(0, CKTparam(r, ParmId(DEV_RES, "resistance"), &v));
        return r;
    }

    static int ParmId(int type, const char* keyword) {
        const sDeviceInfo* d = DEVices[type];
        for (int i = 0; i < d->numInstanceParms; i++)
            if (std::strcmp(d->instanceParms[i].keyword, keyword) == 0)
                return d->instanceParms[i].id;
        ADD_FAILURE() << "no parameter " << keyword;
        return -1;
    }

    sCKTcircuit* ckt = nullptr;
    sCKTnode* ground = nullptr;
};

}  // namespace ckttest

// Shared helpers of the circuit-core tests: a clean run state per test, a log captured into
// memory, fatal errors caught as text, and small circuit builders.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/cktextern.h"
#include "spice/ckt/tskdefs.h"
#include "spice/dev/res/resdefs.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace ckttest {

using namespace SPICE_NS;

// A name as the parser hands it to the circuit: a heap copy the step's trash list owns.
inline char* Name(const char* s) { return static_cast<char*>(AddTrash(strdup(s))); }

// Runs fn with the unwind target armed; returns the fatal-error text, or "" when fn returned.
inline std::string FatalText(const std::function<void()>& fn) {
    ArmJmpBuf();
    try {
        fn();
    } catch (const SpiceUnwind&) {
        ClearJmpBuf();
        return SpiceErrMessage;
    }
    ClearJmpBuf();
    return "";
}

// The log of one test, in a temporary file.
class LogCapture {
public:
    LogCapture() : saved_(cp_out), file_(std::tmpfile()) { cp_out = file_; }
    ~LogCapture() {
        cp_out = saved_;
        std::fclose(file_);
    }
    std::string Text() {
        std::fflush(file_);
        long end = std::ftell(file_);
        std::string s(size_t(end), '\0');
        std::rewind(file_);
        size_t got = std::fread(s.data(), 1, s.size(), file_);
        s.resize(got);
        std::fseek(file_, 0, SEEK_END);
        return s;
    }

private:
    FILE* saved_;
    FILE* file_;
};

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
        FreeTrash();
        CKTsetupCalled = false;
        GoundNodeUsed = false;
        DoTopologyChecking = 1;
    }

    // The node of that name, made on first use; "0" is ground.
    sCKTnode* Node(const char* name) {
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->name && std::strcmp(n->name, name) == 0) return n;
        return CKTnewNode(ckt, Name(name));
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

// A small circuit on which the device tests run a family's operations directly: nodes,
// models and instances made through the circuit core, parameters set by keyword through the
// family's table, then setup, temp, load and AC load as the core would call them.
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/mtstate.h"
#include "spice/ni/nidefs.h"
#include "spice/shared/log/spicelog.h"
#include "spice/sparse/spmatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace SPICE_NS {

class DevBench {
public:
    DevBench() {
        DEVregister();
        ckt = new sCKTcircuit();
        ckt->CKTmaxEqNum = 1;
        ckt->CKTsrcFact = 1.0;
        ckt->CKTgainFact = 1.0;
        ckt->CKTtemp = ckt->CKTnomTemp = 300.15;
        ckt->CKTgmin = 1e-12;
        ckt->CKTabstol = 1e-12;
        ckt->CKTreltol = 1e-3;
        ckt->CKTvoltTol = 1e-6;
        ckt->CKTgmax = 1e12;
        ckt->CKTzcrit = std::sqrt(2.0);
        ckt->CKTmode = MODEDCOP | INITJCT;
        sCKTnode* ground = nullptr;
        CKTground(ckt, &ground, nullptr);
        matrix = spCreate(0, 1);
        ckt->CKTmatrix = matrix;
        // The slot array and the trash list are the process's, shared by every bench alive at
        // once (the trash list holds records a family's instances point at, such as the BSIM
        // size records): the first bench made sets the slots up and the last one gone frees
        // both, as a run does once its circuit is gone.
        if (LiveBenches()++ == 0) CreateThreadState(1);
    }

    ~DevBench() {
        for (int t = 0; t < DEVmaxnum; t++)
            if (ckt->CKThead[t]) DEVices[t]->destroy(&ckt->CKThead[t]);
        for (sCKTnode* n = ckt->CKTnodes; n;) {
            sCKTnode* next = n->next;
            AddTrash(n->name);  // node names belong to the trash list, as in CKTdestroy
            std::free(n);
            n = next;
        }
        spDestroy(matrix);
        CKTfreeNodeIndex(ckt);
        delete ckt;
        if (--LiveBenches() == 0) {
            CreateThreadState(0);
            FreeTrash();
        }
    }

    static int& LiveBenches() {
        static int live = 0;
        return live;
    }

    DevBench(const DevBench&) = delete;
    DevBench& operator=(const DevBench&) = delete;

    // The node of that name, or -1 when the bench has none.
    int FindNode(const char* name) const {
        if (std::strcmp(name, "0") == 0) return 0;
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->name && std::strcmp(n->name, name) == 0) return n->number;
        return -1;
    }

    // The node of that name, made on first use; "0" is ground.
    int Node(const char* name) {
        const int found = FindNode(name);
        return found >= 0 ? found : CKTnewNode(ckt, strdup(name))->number;
    }

    sGENmodel* Model(int type, const char* name) {
        return CKTmodCrt(ckt, type, strdup(name));
    }

    // Binds terminal k (1-based) of inst to the named node.
    void Bind(sGENinstance* inst, int k, const char* node) {
        const int number = Node(node);
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next)
            if (n->number == number) CKTbindNode(inst, k, n, nullptr);
        if (number == 0) inst->GENnode[k - 1] = 0;
    }

    // An instance of the model on the named nodes, in terminal order.
    sGENinstance* InstOn(sGENmodel* model, const char* name,
                         std::initializer_list<const char*> nodes) {
        sGENinstance* inst = CKTcrtElt(ckt, model, strdup(name));
        int k = 1;
        for (const char* node : nodes) Bind(inst, k++, node);
        return inst;
    }

    sGENinstance* Inst(sGENmodel* model, const char* name, const char* a, const char* b) {
        sGENinstance* inst = CKTcrtElt(ckt, model, strdup(name));
        const int na = Node(a), nb = Node(b);
        for (sCKTnode* n = ckt->CKTnodes; n; n = n->next) {
            if (n->number == na) CKTbindNode(inst, 1, n, nullptr);
            if (n->number == nb) CKTbindNode(inst, 2, n, nullptr);
        }
        return inst;
    }

    // The id of a keyword in the instance (or model) table of a type; -1 when absent.
    static int Id(int type, const char* keyword, bool model = false) {
        DEVregister();  // a test may ask before any circuit filled the table
        const sDeviceInfo* d = DEVices[type];
        const int n = model ? d->numModelParms : d->numInstanceParms;
        const sIFparm* rows = model ? d->modelParms : d->instanceParms;
        for (int i = 0; i < n; i++)
            if (std::strcmp(rows[i].keyword, keyword) == 0) return rows[i].id;
        return -1;
    }

    static int Set(sGENinstance* inst, const char* keyword, Real value) {
        const int type = inst->GENmodPtr->GENmodType;
        uIFvalue v{};
        v.rValue = value;
        return DEVices[type]->param(Id(type, keyword), &v, inst);
    }

    // A vector parameter; the family takes the heap copy over.
    static int SetVec(sGENinstance* inst, const char* keyword, std::initializer_list<Real> xs) {
        const int type = inst->GENmodPtr->GENmodType;
        uIFvalue v{};
        v.v.numValue = int(xs.size());
        v.v.vec.rVec = static_cast<Real*>(std::calloc(xs.size() + 1, sizeof(Real)));
        int i = 0;
        for (Real x : xs) v.v.vec.rVec[i++] = x;
        const int rc = DEVices[type]->param(Id(type, keyword), &v, inst);
        if (rc != OK) std::free(v.v.vec.rVec);  // a refused vector stays with the caller
        return rc;
    }

    static int SetFlag(sGENinstance* inst, const char* keyword, int value = 1) {
        const int type = inst->GENmodPtr->GENmodType;
        uIFvalue v{};
        v.iValue = value;
        return DEVices[type]->param(Id(type, keyword), &v, inst);
    }

    static int SetModel(sGENmodel* model, const char* keyword, Real value) {
        uIFvalue v{};
        v.rValue = value;
        return DEVices[model->GENmodType]->mParam(Id(model->GENmodType, keyword, true), &v,
                                                  model);
    }

    // Setup of every family with models, then the vectors, then temp.
    void Setup() {
        for (int t = 0; t < DEVmaxnum; t++)
            if (ckt->CKThead[t]) DEVices[t]->setup(matrix, ckt->CKThead[t], ckt, &numStates);
        const size_t n = size_t(ckt->CKTmaxEqNum) + 1;
        rhs.assign(n, 0.0);
        rhsOld.assign(n, 0.0);
        irhs.assign(n, 0.0);
        spare.assign(n, 0.0);
        ckt->CKTrhs = rhs.data();
        ckt->CKTrhsSpare = spare.data();
        ckt->CKTrhsOld = rhsOld.data();
        ckt->CKTirhs = irhs.data();
        for (int i = 0; i < 3; i++) {
            states[i].assign(size_t(numStates) + 1, 0.0);
            ckt->CKTstates[i] = states[i].data();
        }
        Temp();
    }

    void Temp() {
        for (int t = 0; t < DEVmaxnum; t++)
            if (ckt->CKThead[t]) DEVices[t]->temp(ckt->CKThead[t], ckt);
    }

    // One load: clears, loads every family on the one thread state, flushes.
    void Load() {
        spClear(matrix);
        for (Real& x : rhs) x = 0.0;
        for (int t = 0; t < DEVmaxnum; t++)
            if (ckt->CKThead[t]) DEVices[t]->load(ckt->CKThead[t], ckt, &QZthreadState[0]);
        FlushAllStampCaches();
    }

    void AcLoad() {
        spClear(matrix);
        for (Real& x : rhs) x = 0.0;
        for (Real& x : irhs) x = 0.0;
        for (int t = 0; t < DEVmaxnum; t++)
            if (ckt->CKThead[t]) DEVices[t]->acLoad(ckt->CKThead[t], ckt);
    }

    // The present step h (and equal earlier steps), method 1 trapezoidal / 2 Gear, order.
    // The integration coefficients follow from them.
    void Step(Real h, int method, int order, long mode = MODETRAN) {
        ckt->CKTmode = mode;
        ckt->CKTdelta = h;
        for (Real& d : ckt->CKTdeltaOld) d = h;
        ckt->CKTintegrateMethod = method;
        ckt->CKTorder = order;
        NIcomCof(ckt);
    }

    // The matrix value at (row, column); NaN when there is no such element.
    Real M(int row, int col) const {
        MatrixElement* e = SMPfindElt(matrix, row, col, 0);
        return e ? e->Real : std::numeric_limits<Real>::quiet_NaN();
    }
    Real Mi(int row, int col) const {
        MatrixElement* e = SMPfindElt(matrix, row, col, 0);
        return e ? e->Imag : std::numeric_limits<Real>::quiet_NaN();
    }
    bool Has(int row, int col) const {
        MatrixElement* e = SMPfindElt(matrix, row, col, 0);
        return e && e != &matrix->TrashCan;
    }

    sCKTcircuit* ckt;
    MatrixFrame* matrix;
    int numStates = 0;
    std::vector<Real> rhs, rhsOld, irhs, spare;  // spare: imaginary part of the adjoint
    std::vector<Real> states[3];
};

// Runs fn with the run's unwind target armed; returns the error text it ended with, or
// "(no error)".
template <class Fn>
std::string RunError(Fn fn) {
    ArmJmpBuf();
    std::string out = "(no error)";
    try {
        fn();
    } catch (const SpiceUnwind&) {
        out = SpiceErrMessage;
    }
    ClearJmpBuf();
    return out;
}

// Captures what the log writers write while it lives.
class LogCapture {
public:
    LogCapture() : file_(std::tmpfile()), saved_(cp_out) { cp_out = file_; }
    ~LogCapture() {
        cp_out = saved_;
        std::fclose(file_);
    }
    std::string Text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        int c;
        while ((c = std::fgetc(file_)) != EOF) s += char(c);
        return s;
    }

private:
    FILE* file_;
    FILE* saved_;
};

}  // namespace SPICE_NS

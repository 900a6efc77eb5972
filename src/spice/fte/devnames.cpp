// The device table and the device names.
#include "spice/precision.h"

#include "spice/fte/devnames.h"

#include "spice/shared/log/spicelog.h"

#include <cstdlib>
#include <mutex>

namespace SPICE_NS {

const sDeviceName DeviceNames[kNumDeviceNames] = {
    {"URC", 'U'},
    {"ASRC", 'B'},
    {"BJT", 'Q'},
    {"VBIC", 'Q'},
    {"MEXTRAM", 'Q'},
    {"BSIM1", 'M'},
    {"BSIM2", 'M'},
    {"BSIM3", 'M'},
    {"BSIM4", 'M'},
    {"B3SOI", 'M'},
    {"EKV", 'M'},
    {"Mos1", 'M'},
    {"Mos2", 'M'},
    {"Mos3", 'M'},
    {"Mos6", 'M'},
    {"Vdmos1", 'M'},
    {"Capacitor", 'C'},
    {"NLC", 'C'},
    {"CCCS", 'F'},
    {"CCVS", 'H'},
    {"CSwitch", 'W'},
    {"Diode", 'D'},
    {"Fowler-Nordheim Diode", 'D'},
    {"Inductor", 'L'},
    {"mutual", 'K'},
    {"Isource", 'I'},
    {"JFET", 'J'},
    {"LTRA", 'O'},
    {"MES", 'Z'},
    {"Resistor", 'R'},
    {"Switch", 'S'},
    {"Switch2", 'S'},
    {"Tranline", 'T'},
    {"VCCS", 'G'},
    {"VCVS", 'E'},
    {"Vsource", 'V'},
    {"Marivox Proprietary SPICE devices", 'A'},
    {"TransLine", 'Y'},
    {"CplLines", 'P'},
    {"COSIM", static_cast<char>(0xC5)},
    {"HiSIMHV", 'M'},
    {"Machine", '\0'},
};

const char* DeviceNameFromType(int type) {
    if (type < 0 || type >= kNumDeviceNames) return "";
    return DeviceNames[type].name;
}

char DevicePrefixFromType(int type) {
    if (type < 0 || type >= kNumDeviceNames) return 0;
    return DeviceNames[type].letter;
}

// The family descriptors in type order (kept with the circuit core so that the families'
// own descriptors are found before the stand-ins of the families not built yet).
extern sDeviceInfo* const CKTdescriptorList[DEVmaxnum];

sDeviceInfo* DEVices[DEVmaxnum];

namespace {

// The defaults of the operations a family does not have. They behave as the operation's
// absence would: no parameter, linear, no branch, nothing to load, stamp or check.
bool DefNonlinear(sGENmodel*) { return false; }
int DefParam(int, uIFvalue*, sGENinstance*) { return 5; }
int DefMParam(int, uIFvalue*, sGENmodel*) { return 5; }
void DefLoad(sGENmodel*, sCKTcircuit*, sQZthreadState*) {}
void DefSetup(MatrixFrame*, sGENmodel*, sCKTcircuit*, int*) {}
void DefTemp(sGENmodel*, sCKTcircuit*) {}
void DefTrunc(sGENmodel*, sCKTcircuit*, sQZthreadState*) {}
int DefFindBr(sCKTcircuit*, sGENmodel*, const char*) { return 0; }
void DefAcLoad(sGENmodel*, sCKTcircuit*) {}
void DefAccept(sCKTcircuit*, sGENmodel*) {}
void DefGetic(sGENmodel*, sCKTcircuit*) {}
void DefConvTest(sGENmodel*, sCKTcircuit*, sQZthreadState*) {}
int DefNoise(int, sGENmodel*, sCKTcircuit*, sNdata*, Real*) { return 0; }
Real DefEnergy(sCKTcircuit*, sGENinstance*) { return 0.0; }

// Frees the records of a family that keeps nothing else: the instance and model names go to
// the step's trash list, the terminal names (owned by the instance) are freed.
void DefDestroy(sGENmodel** models) {
    if (!models) return;
    for (sGENmodel* m = *models; m;) {
        sGENmodel* nextModel = m->GENnextModel;
        int terminals = DEVices[m->GENmodType]->terminals;
        if (terminals > kGENmaxTerminals) terminals = kGENmaxTerminals;
        for (sGENinstance* i = m->GENinstances; i;) {
            sGENinstance* next = i->GENnextInstance;
            AddTrash(i->GENname);
            for (int k = 0; k < terminals; k++) std::free(i->GENnodeName[k]);
            std::free(i);
            i = next;
        }
        AddTrash(m->GENmodName);
        std::free(m);
        m = nextModel;
    }
    *models = nullptr;
}

void FillDefaults(sDeviceInfo* d) {
    if (!d->nonlinear) d->nonlinear = DefNonlinear;
    if (!d->param) d->param = DefParam;
    if (!d->mParam) d->mParam = DefMParam;
    if (!d->load) d->load = DefLoad;
    if (!d->setup) d->setup = DefSetup;
    if (!d->temp) d->temp = DefTemp;
    if (!d->trunc) d->trunc = DefTrunc;
    if (!d->findBr) d->findBr = DefFindBr;
    if (!d->acLoad) d->acLoad = DefAcLoad;
    if (!d->accept) d->accept = DefAccept;
    if (!d->destroy) d->destroy = DefDestroy;
    if (!d->getic) d->getic = DefGetic;
    if (!d->convTest) d->convTest = DefConvTest;
    if (!d->noise) d->noise = DefNoise;
    if (!d->energy) d->energy = DefEnergy;
    if (d->instanceSize < int(sizeof(sGENinstance))) d->instanceSize = int(sizeof(sGENinstance));
    if (d->modelSize < int(sizeof(sGENmodel))) d->modelSize = int(sizeof(sGENmodel));
}

}  // namespace

void DEVregister() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int t = 0; t < DEVmaxnum; t++) {
            DEVices[t] = CKTdescriptorList[t];
            FillDefaults(DEVices[t]);
        }
    });
}

}  // namespace SPICE_NS

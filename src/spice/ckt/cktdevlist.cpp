// The family descriptors in device-type order; DEVregister copies them into DEVices.
//
// This list lives in the circuit core, ahead of the device families in the link, so that a
// family's own descriptor is always the one linked; the families not built yet resolve to
// the stand-ins of fte/devplaceholders.cpp.
#include "spice/precision.h"

#include "spice/ckt/devdefs.h"

namespace SPICE_NS {

extern sDeviceInfo URCinfo, ASRCinfo, BJTinfo, VBICinfo, MEX504info, B1info, B2info, B3info,
    B4info, B3SOIinfo, EKVinfo, MOS1info, MOS2info, MOS3info, MOS6info, VDMOS1info,
    CAPinfo, NLCinfo, CCCSinfo, CCVSinfo, CSWinfo, DIOinfo, FNDinfo, INDinfo,
    MUTinfo, ISRCinfo, JFETinfo, LTRAinfo, MESinfo, RESinfo, SWinfo, SW2info,
    TRAinfo, VCCSinfo, VCVSinfo, VSRCinfo, QZinfo, TXLinfo, CPLinfo, COSIMinfo,
    HiSIMHVinfo, MachineInfo, IGBTinfo;

extern sDeviceInfo* const CKTdescriptorList[DEVmaxnum];
sDeviceInfo* const CKTdescriptorList[DEVmaxnum] = {
    &URCinfo,
    &ASRCinfo,
    &BJTinfo,
    &VBICinfo,
    &MEX504info,
    &B1info,
    &B2info,
    &B3info,
    &B4info,
    &B3SOIinfo,
    &EKVinfo,
    &MOS1info,
    &MOS2info,
    &MOS3info,
    &MOS6info,
    &VDMOS1info,
    &CAPinfo,
    &NLCinfo,
    &CCCSinfo,
    &CCVSinfo,
    &CSWinfo,
    &DIOinfo,
    &FNDinfo,
    &INDinfo,
    &MUTinfo,
    &ISRCinfo,
    &JFETinfo,
    &LTRAinfo,
    &MESinfo,
    &RESinfo,
    &SWinfo,
    &SW2info,
    &TRAinfo,
    &VCCSinfo,
    &VCVSinfo,
    &VSRCinfo,
    &QZinfo,
    &TXLinfo,
    &CPLinfo,
    &COSIMinfo,
    &HiSIMHVinfo,
    &MachineInfo,
    &IGBTinfo,
};

}  // namespace SPICE_NS

/*
 * Defines the shared report state, which starts empty and not finished.
 */
#include "spice/shared/run/pwrresults.h"

sPwrCalcResult* PwrCalcResults = nullptr;
int NpwrCalcResults = 0;
double PwrCalcResultsPeriod = 0.0;
uint8_t PowerCalcsFinished = 0;
sDeviceRatingIssue* DeviceRatingIssue = nullptr;
int NdeviceRatingIssues = 0;

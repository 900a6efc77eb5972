// The power report's records and its result table, one for both solvers.
//
// The statistics are double precision in both solvers (the extended one rounds each device
// value to double as it enters). The result table is filled by the solver that ran and read
// by name by the schematic side, whichever solver that was; one simulation runs at a time.
#pragma once

#include <cstdint>

// One accumulator group of the power report: integrals over the measurement window of the
// value m at the midpoint of each interval.
struct sPwrCalcStats {
    double integral;     // integral of m dt
    double absIntegral;  // integral of |m| dt
    double sqIntegral;   // integral of m^2 dt
    double minimum;      // starts at +infinity
    double maximum;      // starts at -infinity
};

// One power pair of an instance (one sDeviceInfo::power pair of its family).
struct sPwrCalcPair {
    double prevCurrent;
    double prevVoltage;
    double burstEnergy;       // joules in the burst window
    double continuousEnergy;  // joules in the continuous window
};

// The statistics of one port (one sDeviceInfo::ports group): 32 doubles' worth.
struct sPwrCalcPort {
    double prevCurrent;
    double prevVoltage;
    double current[5];  // average, mean absolute value, RMS, minimum, maximum
    double voltage[5];  // the same for the voltage
    sPwrCalcStats burstCurrent;
    sPwrCalcStats burstVoltage;
    sPwrCalcStats continuousCurrent;
    sPwrCalcStats continuousVoltage;
};

// One entry of the result table, keyed by a top-level device or subcircuit name.
struct sPwrCalcResult {
    char* name;      // owned
    void* instance;  // the running solver's instance record; null for a subcircuit and until
                     // looked up
    double energy;   // stored-energy change over the window, joules
    double avgPower; // watts
    int32_t branchCount;
    // Owned array. Before the end of the window: live port records; after it: owned
    // snapshots (one sPwrCalcPort each).
    sPwrCalcPort** branches;
};

struct sDeviceRatingIssue {
    char* device;   // owned
    char* message;  // owned
};

extern sPwrCalcResult* PwrCalcResults;
extern int NpwrCalcResults;
// Duration of the window the last report used; 0 when none.
extern double PwrCalcResultsPeriod;
// The results are final (snapshots taken, ratings checked).
extern uint8_t PowerCalcsFinished;
extern sDeviceRatingIssue* DeviceRatingIssue;
extern int NdeviceRatingIssues;

// The .meas tables of a stepped run's log, as data that can be plotted against the step
// parameter: ReadLogFile collects the ".step" values and one vector per "Measurement:" table,
// and a writer turns them into a text raw data file (the step parameter as abscissa, one
// trace per measurement) that opens as a waveform document.
//
// Complex results are written as they are, or, where the log holds separate real and
// imaginary (xre/xim) or magnitude and phase (xmag/xphi) measurements, combined pairwise.
#pragma once

#include "foundation/dstring.h"

struct sVectorData {
    char* name;     // the measurement's name; "step" for the step vector
    char* column;   // the table's column heading; for the step vector the first parameter
    int count;      // values held
    int capacity;   // room in values (and second); starts at 128 and doubles
    sVectorData* pair;  // the partner measurement (not owned), or null
    int pairKind;   // 1 magnitude, 2 phase, 4 imaginary part, 8 real part; 0 none
    double* values;
    double* second; // imaginary parts of complex values, or null for real data
    bool bode;      // read from the log's (dB,degrees) form: values hold the linear value
};

struct sLogFile {
    sVectorData* step;      // the step values
    sVectorData** vectors;  // one per measurement table, in log order
    int nVectors;
    int capacity;           // starts at 128 and doubles
};

// Parses the whole text of a log; null with the reason in error when it holds no usable
// stepped measurement data.
sLogFile* ReadLogFile(const char* text, DString* error);
// At least two measurements and one of them has a partner.
bool HasComplexData(sLogFile* log);
// No measurement has imaginary parts (true for null).
bool AllRealData(sLogFile* log);
// Every measurement has imaginary parts (true for null).
bool AllCplxData(sLogFile* log);
// Write the raw file: real data (a complex measurement as two variables .re and .im),
// complex data, or complex data with the pairs combined. False with the reason in error when
// the file cannot be written.
bool WriteAllDataReal(const char* path, sLogFile* log, DString* error);
bool WriteAllDataCplx(const char* path, sLogFile* log, DString* error);
bool WriteAllCombinedCplx(const char* path, sLogFile* log, DString* error);
void DestroyLogFile(sLogFile* log);

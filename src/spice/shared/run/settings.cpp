/*
 * Defines the simulator settings as plain globals with constant initialisers, so the values are in
 * place before any constructor of a static object can read them. Nothing here computes or checks a
 * value.
 */
#include "spice/shared/run/settings.h"

int UI_Nthreads = 1;
bool MultiThreadedSolver = true;
int DefaultTopologyChecking = 1;
bool PrintListing = false;
bool AsciiRawFile = false;
uint8_t RandomizeSeed = 0;

uint8_t DoRelinearization = 1;
uint8_t DoQuadraticWaves = 1;
uint8_t DoAntiTrapRinging = 1;
int RelinearWindowPnts = 512;
double RelinRelTol = 0.0025;
double RelinVAbsTol = 1e-5;
double RelinIAbsTol = 1e-9;
uint8_t SaveDeviceCurrents = 1;
uint8_t SaveSubcircuitNodeVoltages = 0;
uint8_t SaveSubcircuitDeviceCurrents = 0;
uint8_t SaveOneCurrentPerDevice = 0;

double TSKgmin = 1e-12;
double MinDeltaGmin = 1e-4;
double TSKabstol = 1e-12;
double TSKreltol = 0.001;
double TSKchgtol = 1e-14;
double TSKvoltTol = 1e-6;
double TSKtrtol = 2.0;
double TSKsstol = 0.001;
double TSKstepSlewRate = 2e7;
// Still finite, but just under the largest double (about 1.8e308): doubling it overflows to
// infinity.
double TSKmaxPrintStep = 1e308;
int TSKcyclesPerStep = 5;
double TSKdefaultMosL = 1e-4;
double TSKdefaultMosW = 1e-4;
int TSKbypass = 0;
uint8_t TSKnoOpIter = 0;
uint8_t TSKnoGminStepping = 0;
uint8_t TrapIntegration = 1;
uint8_t GminCurrents = 0;
uint8_t InductorZeroRser = 0;
uint8_t DampInductors = 1;
uint8_t NoJFETtempAdjIsr = 0;

// At this ratio a 1 uF capacitor moves 1 pF into Cpar.
double MinShutToMainCapRatio = 1e-6;

int NumDotMeasureDigits = 6;
int DefaultComplexFormat = 3;

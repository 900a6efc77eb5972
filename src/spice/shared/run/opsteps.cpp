/*
 * Defines the shared stepping globals with their starting values, no logic.
 */
#include "spice/shared/run/opsteps.h"

double InitialGmin = 10.0;
double Vernier = 1.0;
double DiagGmin = 0.0;
double GainStepFactor = 1.0;
double NodeSetAssertCond = 0.0;
double NodeSetDelta = 0.0;

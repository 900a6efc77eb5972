// Axis limits and tick texts: nice limits and grid steps for linear, logarithmic and decibel
// axes, the tests that thin tick labels, and the limit texts of the axis-limit dialogs. Pure
// functions on doubles and on the caller's text buffers (each at least kAxisTextSize bytes).
#pragma once

constexpr int kAxisTextSize = 64;

// Rounds low .. high (low the smaller) outward to a round grid step; equal limits are left
// alone and so is the step. Returns the step.
double niceLimits(double* low, double* high, double* step);
// The same on the decibel scale of two magnitudes; the step is in decibels.
double niceDBlimits(double* low, double* high, double* step);
// 1 when the range spans too little for a logarithmic layout and was rounded linearly, else 0
// (then the step is not written).
int niceLogLimits(double* low, double* high, double* step, bool forceLog);
bool ShouldBeLinear(double low, double high);
// Whether tick labels of size a must be thinned further to fit the room b.
bool UseBigGrid(double a, double b, double low, double high, double step);
bool ShouldDrawTick(double a, double v, double b);
double GoodDxFactor(int n);
// The value with 1 to 3 decimals in "%e" form, one leading exponent zero removed; returns the
// number of decimals used.
int FormatLogRangeValue(char* text, double v);
void FormatLogRangeValuePair(char* lowText, double low, char* highText, double high);
// mode 0 linear, 1 logarithmic, 2 decibel; another mode leaves both texts alone.
void InitializeAxisStrings(int mode, const char* units, char* lowText, char* highText,
                           double low, double high);
char* ThreeFiguresEngineeringFormat(double v, const char* units, char* buffer);
bool IsOhm(const char* text);
// The next trace colour: 2 .. 13, wrapping from 13 to 2.
void WrapColor(int* index);

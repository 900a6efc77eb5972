// The pane engine: axis assignment, pane set-up and the trace list, data extents and
// autoranging, label layout, pixel maps and hit tests, and the small search helpers. Every
// operation works on one pane and reads the data set it is given (or, where a null data set
// is allowed, the data set of the pane's view).
#pragma once

#include <cstddef>
#include <cstdint>

#include "viewer/records.h"

class CRawSimDataSet;
class TextMetrics;
class Canvas;
struct CanvasColor;

// ---- Axis assignment and remembered axes ----------------------------------------------------

void AssignVariablesToAxes(sPane* pane, CRawSimDataSet* data);
void SortAxisUnits(sPane* pane);
// The common unit text of all traces of a complex plot ("" when they differ or none).
char* AllSameCplxUnits(sPane* pane, CRawSimDataSet* data, char (&text)[kUnitTextSize]);
int InverseLeftRightAxisMap(int i, int n);
void NoteFixedAxis(sPane* pane, CRawSimDataSet* data);
void JustRestoredFixedAxis(sPane* pane, CRawSimDataSet* data);
// 1 "V", 2 "A", 3 "W", 4 "J", 5 "ohm", 6 "V/Hz½", 7 "A/Hz½" (exact), else 0.
int IsSimpleUnit(const char* units);

// ---- Pane set-up and the trace list ---------------------------------------------------------

void InitalializePane(sPane* pane, CRawSimDataSet* data, RawView* view);
void ReInitPane(sPane* pane, CRawSimDataSet* data);
sTrace* AddTraceToList(sPane* pane, CRawSimDataSet* data, const char* text);
sTrace* FourceAddTraceToList(sPane* pane, CRawSimDataSet* data, const char* text);
void RemoveTraceFromList(sPane* pane, int k);
bool IsNativeDataTrace(CRawSimDataSet* data, const char* text);
void ChangeAnnoUnits(sPane* pane, const char* newUnits, char (&annoUnits)[kUnitTextSize],
                     ViewPoint* p1, ViewPoint* p2);

// ---- Data extents and autoranging -----------------------------------------------------------

// Autorange request bits.
constexpr unsigned kRangeHorzNice = 1, kRangeHorzData = 4, kRangeFull = 8;

void ClipToDataRange(sPane* pane, CRawSimDataSet* data, double* low, double* high, bool reset);
void FindHorizontalExtents(sPane* pane, CRawSimDataSet* data, double* low, double* high);
void PhysicalSimulationRange(CRawSimDataSet* data, double* low, double* high);
void FindVerticalExtents(sPane* pane, CRawSimDataSet* data, double* lows, double* highs,
                         bool incremental);
int AutorangeAxis(sPane* pane, int axis);
int AutorangeBadVerticalAxes(sPane* pane);
void AutoRange(sPane* pane, CRawSimDataSet* data, unsigned what);
void AutoRangeOneAxisOnly(sPane* pane, int axis, CRawSimDataSet* data);
void NiceXLimits(sPane* pane, CRawSimDataSet* data, bool clamp);
void NiceYLimits(sPane* pane, CRawSimDataSet* data);
void NiceLimits(sPane* pane, CRawSimDataSet* data);
void RestoredFixedAxis(sPane* pane, unsigned what);
// The time folded into the eye-diagram window (unchanged when the period is not positive).
double EyeDaigramTimeXlation(const sPane* pane, double t);
bool StaysOnDataSet(CRawSimDataSet* data, uint64_t i, int64_t k, bool forward);
// The time range an FFT of real data may take: 0 .. 0 without the abscissa; stepped data from
// the smallest positive (or the first) to the largest time; otherwise the first and the last
// time, as magnitudes for a transient.
void FFTTimeRange(CRawSimDataSet* data, double* start, double* end);

// ---- Label layout, pixel maps and hit tests -------------------------------------------------

void CalcLabelSizes(sPane* pane, CRawSimDataSet* data);
ViewSize LabelSizeRequirements(const sPane* pane, int k);
double ArrangeTraceLabels(sPane* pane, double width, double margin);
// The trace label under the point (its index in *index when given), or null.
const char* LabelHit(const sPane* pane, ViewPoint p, const TextMetrics& metrics, int* index);
ViewRect LabelSize(const sPane* pane, int i, const TextMetrics& metrics);
const char* ParametricExpressionHit(const sPane* pane, ViewPoint p, const TextMetrics& metrics,
                                    CRawSimDataSet* data);
bool InLeftAxis(const sPane* pane, ViewPoint p);
bool InRightAxis(const sPane* pane, ViewPoint p, CRawSimDataSet* data);
bool InHorizAxis(const sPane* pane, ViewPoint p);
int WhichLeftAxis(const sPane* pane, double x);
int WhichRightAxis(const sPane* pane, double x);
double HorzPixelMap(const sPane* pane, double x);
double HorzPixelInverseMap(const sPane* pane, double p);
double VertPixelMap(const sPane* pane, double y);
double VertPixelMap(const sPane* pane, double y, int k);
double VertPixelInverseMap(const sPane* pane, double p);
double VertPixelInverseMap(const sPane* pane, double p, int k);
// Continuous phase in degrees; keeps its state in m_lastPhase and m_phaseOffset.
double Atan2(sPane* pane, double y, double x);
int64_t dxSqrBetweenLineAndPoint(ViewPoint p, ViewPoint a, ViewPoint b);
int64_t dxSqrBetweenCircleAndPoint(ViewPoint p, ViewPoint a, ViewPoint b);
double pythagSqr(ViewPoint a, ViewPoint b);
double pythag(ViewPoint a, ViewPoint b);
bool IsContained(ViewPoint p, double x0, double x1, double y0, double y1);
bool isbetween(double a, double v, double b);
double minDiff(double a, double v, double b);
double limit(double low, double v, double high);
bool IsGoodPoint(ViewPoint p);
double interpQuadCoded1(const double* x, const float* y, double at);
double interpQuadCoded1(const double* x, const double* y, double at);

// ---- Polyline batching ---------------------------------------------------------------------

// The point is in data coordinates of the pane (abscissa, value on m_curAxis).
void MoveTo(sPane* pane, ViewPoint point, bool noDot);
void LineTo(sPane* pane, ViewPoint point);
// LineTo for n points of two columns, cheaper per point than one call each.
void LineTo(sPane* pane, const double* x, const double* y, size_t n);
void LineTo(sPane* pane, const double* x, const float* y, size_t n);
// The same for abscissas that never decrease: the points of a pixel column are found by their
// abscissas and only their values are scanned.
void LineToAscending(sPane* pane, const double* x, const double* y, size_t n);
void LineToAscending(sPane* pane, const double* x, const float* y, size_t n);
// Strokes the buffered polyline on the view's canvas and empties the buffer.
void Flush(sPane* pane);
// A straight line in the current pen, and a grid line: dotted 3 on 3 off in GridColor.
void DrawLine(Canvas& canvas, double x0, double y0, double x1, double y1);
void DrawGridLine(Canvas& canvas, double x0, double y0, double x1, double y1);
// A 0x00BBGGRR colour word.
CanvasColor ColorFromWord(uint32_t bgr);

// ---- Search helpers -------------------------------------------------------------------------

// -1 left of the horizontal window, 0 inside, 1 right of it (in display order).
int Xbetween(const sPane* pane, double x);
int Xbetween(const sPane* pane, double x, double hi);
int EndPointCase(int previous, int current);
double LimitOrdinate(sPane* pane, int k, double x);
void ExtendStepFlagArray(sPane* pane, uint64_t n);
bool NeedToDecreaseForward(uint64_t i, double v, const double* x);
bool NeedToDecreaseReverse(uint64_t i, double v, const double* x);
bool NeedToDecreaseQuad(uint64_t i, double v, const double* x);
bool NeedToDecreaseCache(double v, double a, double b);
bool NeedToIncreaseForward(uint64_t i, uint64_t n, double v, const double* x);
bool NeedToIncreaseReverse(uint64_t i, uint64_t n, double v, const double* x);
bool NeedToIncreaseQuad(uint64_t i, uint64_t n, double v, const double* x);
bool NeedToIncreaseCache(double v, double a, double b);

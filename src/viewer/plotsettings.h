// Plot settings files (.plt): one section per plot name holding the panes of a waveform window
// with their traces, axes, complex-plot and eye-diagram settings and annotations. 8-bit text,
// line feeds only. Texts that could break a line or a quoted field (trace expressions, unit
// texts, the parametric expression, annotation texts) are written with backslash escapes for
// '\', '"', line feed and carriage return, and read back whole.
#pragma once

#include <cstdio>
#include <string>

#include "viewer/records.h"

class RawView;

// "Plot setup file syntax Error".
extern const char* const SyntaxError;
// "No plot setting available for a %s", in one static buffer.
const char* NotAvailible(const char* plotName);

// The number text of the file: clamped to ±1e308, 0 for a value that is not finite, "%g"
// when it reads back exactly, else "%22.15g", blanks trimmed.
std::string LongDoubleFormat(double value);
// The text form of a remembered axis, and its reader (true on failure).
void AxisInfoFprint(const AxisInfo& a, std::string& out, const char* prefix);
bool AxisInfoFread(AxisInfo& a, const char* text);

// Escapes a text for a quoted field; Unescape reads one back from just after its opening quote
// to the closing one (or the end) and returns the position after the closing quote.
std::string EscapeText(const char* text, bool quoted);
const char* UnescapeText(const char* p, std::string& out, bool quoted);

// Appends the sections of an old file other than plotName's, in their order.
void DumpOldPlotSettings(std::string& out, const char* oldText, const char* plotName);

// The plot settings file that belongs to a data file: name.raw (any case) gives name.plt; any
// other data file (.fft, .imp) has none of its own (ownFile false) and saves to its path with
// ".plt" appended, never to the data file itself.
std::string DefaultPlotSettingsPath(const std::string& dataPath, bool* ownFile);

// Writes the view's panes as the section of its data set's plot name, keeping the other
// sections of the file; the file is replaced only once the new one is whole. "" on success,
// else the reason (nothing changes then).
std::string SavePlotSetting(RawView* view, const std::string& path);
// Reads the section of the view's plot name and adopts it (full restore). "" on success, else
// the failure text; the view is unchanged on failure.
std::string LoadPlotSetting(RawView* view, const std::string& path);

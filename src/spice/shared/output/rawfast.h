// The fast-access layout of a raw data file, and the one converter into it that the
// simulator (at the end of a run with the fastaccess option) and the viewer (on demand, on a
// thread of its own) share.
//
// The layout has the header of the input (flags in a fixed order with "fastaccess" last, the
// program's own "Command:" line, an offset of 0) over a transposed data section, so that each
// variable is one contiguous run: first every abscissa value as an 8-byte double (absolute:
// the input's offset added, a negated midpoint mark stays negated), then each further
// variable's values as 4-byte floats (8-byte doubles with the "double" flag).
//
// The conversion's progress is a set of process-wide globals: only one conversion runs at a
// time. The converting thread writes them, a poller reads them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// 0 launched, 1 preparing the output, 2 converting, 4 deleting the input file, 3 renaming,
// 5 finished (set by the on-demand thread once the conversion returned).
extern std::atomic<int> FastAccessStatusStep;
// Progress of the current stage in percent.
extern std::atomic<double> PercentDone;
// Path of the file being converted, as the status shows it.
extern std::atomic<const char*> InPath;
// Points converted per window.
extern std::atomic<unsigned> WindowSize;
// Cancel request of an on-demand conversion; cleared at launch.
extern std::atomic<uint8_t> CancelFastAccessConversion;
// Set by the run control while it converts at the end of a run: the conversion then obeys
// the run's cancel flag CancelSpiceRun instead.
extern bool SimulatorOptionFastAccess;
// Share of the physical memory one window of records may use.
extern double MemoryFractionForConversion;
// The program's identification text, written to the "Command:" line of converted files.
extern const char Command[];

// Converts the binary real raw file inPath into the fast-access layout and replaces inPath by
// the result. outPath null or empty converts through inPath with its extension replaced by
// ".fastRaw" (appended when the file name has none). Null on success; otherwise the reason,
// in a buffer that the next call overwrites, with inPath untouched and no output left
// behind. command is the text of the output's "Command:" line; null or empty gives Command
// (a run's conversion passes its own solver's text).
const char* ConvertToFastAccess(const char* inPath, const char* outPath,
                                const char* command = nullptr);

// Starts ConvertToFastAccess(path, null) on a new thread; FastAccessStatusStep becomes 5 when
// it has returned. The caller keeps path alive until then. The thread-creation result (0 on
// success).
int LaunchRawFastAccessConvertThread(const char* path);

// The status of the running conversion as a text, by FastAccessStatusStep (a buffer that the
// next call overwrites).
const char* RawFastAccessConvertStatus();

// The same conversion into target without replacing source: false with the reason in *error
// (when given). The source is never changed.
bool ConvertRawToFastAccess(const char* source, const char* target, std::string* error);

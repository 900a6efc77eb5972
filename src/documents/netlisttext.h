// The text work of the netlist and log documents, free of any window: companion file names,
// the line tests that enable the command editors, syntax colouring as ranges, the active line,
// the incremental search, the file named on an include line, the block symbol of a subcircuit
// line, the expanded listing and the status line.
//
// Texts are 8-bit, one byte per character, as the documents show them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// ---- Companion files ------------------------------------------------------------------------

struct NetlistNames {
    std::string raw, log;  // base + ".raw", base + ".log"
    bool noRun = false;    // the Run command is refused (extension not .cir, .net or .sp)
};
// The base is the path less a trailing ".cir", ".net" or ".sp" (case ignored); the extension
// is everything from the last '.' of the whole path. Any other extension stays in the base.
NetlistNames ComputeNetlistFileNames(const std::string& path);

// ---- Reading and writing --------------------------------------------------------------------

// LF line ends (CR LF and lone CR become LF) and no blanks at line ends or at the end.
void NormalizeDocumentText(std::string& text);

// ---- Line tests -----------------------------------------------------------------------------

// '.' (a second '.' skipped) or ',' after leading white space, then, case ignored, a word
// beginning with "tran", "ac", "dc", "noise", "tf" or "op".
bool IsAnalysisLine(const char* line);
// The same with "step".
bool IsStepLine(const char* line);
// A run of the netlist text plots waveforms: it has a card .tran, .ac, .dc, .noise or .tf,
// or an .op that a .step sweeps (the card's word whole, case ignored; the first line is the
// title and no card).
bool NetlistPlotsWaveforms(const std::string& text);
// Only white space (or nothing) before the line's end or a NUL.
bool IsBlankLine(const char* line);
// After leading tabs and spaces: '.' and "subckt" (case ignored).
bool IsSubcktLine(const char* line);

// ---- Syntax colouring -----------------------------------------------------------------------

// The five colours of a netlist: indices into NetColor.
enum NetColour { kNetText = 0, kNetComment = 1, kNetDot = 2, kNetContinuation = 3, kNetBackground = 4 };

struct ColourRun {
    size_t start, length;
    int colour;
    bool operator==(const ColourRun& o) const {
        return start == o.start && length == o.length && colour == o.colour;
    }
};

// The runs of one line (the characters before its line feed) at offset base of the text; the
// title line (the netlist's first) is one comment run. Ordinary text gives no run unless
// withText: then the line first gets one run of colour 0.
void ColourNetlistLine(const char* line, size_t length, size_t base, bool title, bool withText,
                       std::vector<ColourRun>& out);

// The runs that colour the text from start to end: the whole text first gets colour 0 when
// the call covers it all; then the first line (the title line when start is 0) and every line
// that begins before end, in order. Later runs paint over earlier ones.
std::vector<ColourRun> SyntaxHighlight(const std::string& text, size_t start, size_t end);

// The range to colour after an edit of [location, location + length): from just before the
// line feed at or before the edit (0 when none) to the line feed after it (or the end).
void ColouringRangeAfterEdit(const std::string& text, size_t location, size_t length,
                             size_t* start, size_t* end);

// ---- Active line ----------------------------------------------------------------------------

struct ActiveLine {
    size_t start = 0, end = 0;  // the line's first offset; its line feed or the text's end
    std::string line;
};
// The line of the caret: a caret on a line feed that is not the last character moves back one.
ActiveLine FindActiveLine(const std::string& text, size_t caret);
// The text with [start, end) replaced by line.
std::string ReplaceActiveLine(const std::string& text, const ActiveLine& where,
                              const std::string& line);

// ---- Incremental search ---------------------------------------------------------------------

struct TextSearch {
    size_t location = 0;   // where the next search starts
    std::string last;      // the last searched text
};
enum class SearchOutcome { kCleared, kFound, kNotFound, kEmptyText };
// One action of the search field over text for needle (case ignored): an empty needle resets;
// the same needle again finds the next match, wrapping once to the start; found matches are at
// *match (length needle's).
SearchOutcome IncrementalSearch(TextSearch& state, const std::string& text,
                                const std::string& needle, size_t* match);

// ---- Include lines --------------------------------------------------------------------------

// The file named on the .include or .lib line of the caret (the HSPICE form in single quotes
// too); false when the line is no such line.
bool IncLibFileName(const std::string& text, size_t caret, std::string* name);

// ---- Block symbol of a subcircuit line ------------------------------------------------------

// The symbol file of the .subckt line: its text and the subcircuit name (for the file name),
// or false with the message. modelFile is the netlist's path, relative when it lies under
// cmpDir or subDir.
bool BlockSymbolFromSubckt(const std::string& line, const std::string& netlistPath,
                           const std::string& cmpDir, const std::string& subDir,
                           std::string* symbol, std::string* name, std::string* error);

// ---- Expanded listing -----------------------------------------------------------------------

// The path less a trailing ".net", ".cir", ".spi" or ".txt" (case ignored, paths of at least 5
// characters), followed by ".sp".
std::string ExpandedListingPath(const std::string& path);
// Runs exe with "-b", netlist, "-ParseOnly", output (no shell) and waits; true for exit 0.
bool RunExpandedListing(const std::string& exe, const std::string& netlist,
                        const std::string& output);

// ---- Status line ----------------------------------------------------------------------------

// The status of a run: "[Run: %d/%d] %s" when stepped, then "  (Press ESC to quit)" when the
// phase may be cut short.
std::string RunStatusText(const char* status, int steps, unsigned long long currentStep,
                          bool escapable);
// The text shortened to fit width as measured: "..." appended and the character before it
// deleted until it fits or the text is shorter than 7.
std::string ShortenToFit(const std::string& text, double width,
                         const std::function<double(const std::string&)>& measure);

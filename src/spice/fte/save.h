// The request tables a step builds from its output cards: save requests (.save, .probe,
// .print; a name beginning with '^' is a veto), wave-file requests (.wave) and the net
// aliases of .nodealias, with the name handling they share.
//
// The save and wave requests live for one step: the run frees them before the run, after
// each step and on the failure path. The alias table is built once per run.
#pragma once

#include "spice/precision.h"

#include <cstdint>
#include <cstdio>

struct sCard;
struct sWordlist;

namespace SPICE_NS {

struct sCKTcircuit;
struct sGENinstance;

// ---- Save requests ------------------------------------------------------------------------

struct sSaveRequest {
    char* text;  // owned; a veto begins with '^'
    sSaveRequest* next;
};
// In the order added.
extern sSaveRequest* SaveDB;

// Appends every word, unquoted in place and copied, to the end of SaveDB.
void com_save(sWordlist* words);
// The number of requests that are not vetoes; when not 0, *out receives a new array (the
// caller frees it) of pointers to their texts, in order.
int ft_getSaves(char*** out);
// The same for the vetoes, pointing after their '^'.
int ft_getSaveVetos(char*** out);
void DestroySaves();
// Gathers the names of every .save, .probe and .print command of the current circuit,
// simplifies, sorts and deduplicates them, and registers them with com_save.
void ft_dotsaves();

// In place: removes the white space after every '(', ',' and '[' and before every ')', ','
// and ']'.
void TuckWhiteSpace(char* text);
// The tokens of the text as a word list; a token without '(' goes through FromPoundBranch and
// is lower-cased.
sWordlist* gettoks(const char* text);
// "x#branch" becomes "I(x)" (in one of two static buffers used in turn); any other name is
// returned as it is.
const char* FromPoundBranch(const char* name);
// A name beginning with "i(" (any case) or ending in "#branch".
bool isCurrent(const char* name);
// Order of saved names: voltages before currents, then byte order with embedded numbers
// compared by value (out2 before out10). Negative, 0 or positive.
int saveCmp(const char* a, const char* b);
// Up to five rounds of reducing "v(x)", "(x)" and "[x]" names to x; *count may not change.
void cleanupwavenames(char** names, int* count);
// After white space: the text between double quotes (the cursor ends after the closing
// quote) or the next word; a new heap text.
char* GetString(const char** cursor);

// ---- Wave-file requests -------------------------------------------------------------------

// One traced quantity of a wave file, filled in by the writer when the transient starts.
struct sWaveChannel {
    int32_t equation;          // node equation; 0 for a device current
    sGENinstance* instance;    // the device of a current, null for a node
    Real (*current)(sCKTcircuit* ckt, sGENinstance* inst);  // amperes; null for a node
    Real lastValue;            // at the previous point
    Real value;                // at the present point (UpdateWaveFiles)
};

struct sWaveFile {
    uint16_t bits;             // bits per sample, 1 to 32
    uint32_t sampleRate;       // samples per second of simulated time
    char* fileName;            // owned
    char** traces;             // owned, null-terminated, each owned
    uint16_t channels;         // number of traces
    FILE* stream;              // null while closed
    fpos_t riffSizePos;        // where the RIFF chunk size is written
    fpos_t dataSizePos;        // where the data chunk size is written
    uint32_t samplesWritten;   // sample frames
    Real samplePeriod;         // seconds, 1 / sampleRate
    Real nextSampleTime;       // seconds
    sWaveChannel* channel;     // owned, one per trace
    Real previousTime;         // seconds, time of the previous point
};
// NwaveFiles requests; the array always has one spare, zeroed record after them.
extern sWaveFile* WaveFile;
extern int NwaveFiles;

// Reads the .wave commands of the current circuit into WaveFile; syntax errors raise
// SpiceError.
void ft_dotwaves();
// Appends one request, taking ownership of the file name and of the trace names.
void AddWave(char* file, unsigned short bits, unsigned int rate, char** traces);
// Frees every request and empties the array.
void DestroyOutWaveRequests();

// ---- Net aliases --------------------------------------------------------------------------

struct sNetAlias {
    char* name;         // owned
    char* replacement;  // owned
};
extern sNetAlias* Alias;
extern int NnetAliases;
extern int MaxNnetAliases;  // capacity, doubling from 32

// Builds the alias table from the .nodealias cards (name=replacement or name replacement
// pairs after the keyword). Renaming "0" or "gnd" raises SpiceError.
void ParseNetAliasCards(sCard* deck);
void ClearNetAliases();
// The final name after following the aliases (the name itself when it has none; a name may
// end at the annotation byte 0xAB). A cycle raises SpiceError.
char* LookUpNetName(char* name);

}  // namespace SPICE_NS

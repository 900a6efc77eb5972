// Small C-level services under the whole program: allocation, text helpers, tokenisers,
// timing, field readers, paths and files.
//
// Many of these return their result in a static buffer of their own that the next call (of
// the same function, in the same thread) overwrites. The buffers are per thread: the
// simulation thread and the interface thread may tokenise at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// ---- Memory ---------------------------------------------------------------------------------

// Zero-filled block of size bytes; null for 0. Never returns null otherwise: running out of
// memory ends the program through OutOfMemory (missinglink.h).
void* tmalloc(size_t size);
// Size 0 frees the block and returns null; a null block is allocated with tmalloc. When the
// block grows, the bytes from its previous size up to the new size are zero. (tmalloc and
// trealloc keep the allocator's slack past the requested size zeroed, so growing never
// exposes what a shrink cut off.) Blocks from either are freed with free.
void* trealloc(void* block, size_t size);
// Heap copy of a C string (free with free); null gives null.
char* copy(const char* text);

// ---- Temporary names ------------------------------------------------------------------------

// The directory (when it exists) joined with the prefix ("tmp" when null or empty) and a
// decimal counter. The file is created empty (O_EXCL) before the name is returned, so no other
// process can take the name; the caller overwrites or deletes it. When the directory does not
// exist: AppleTempName(nullptr, prefix).
char* Tempname(const char* directory, const char* prefix);
// The directory when given and existing, else "/var/tmp", else "/tmp"; then "/", the prefix
// ("tmp" when null or empty) and a unique suffix made by mkstemp. The file stays created
// (empty, mode 0600) so that the name stays reserved; the caller overwrites or deletes it.
// "" when no file could be created. Sixteen buffers used in turn.
char* AppleTempName(const char* directory, const char* prefix);
// Creates and opens a new temporary file atomically (mkstemp) in the directory chosen as by
// AppleTempName, opened for reading and writing in binary mode. Its path is stored in
// pathOut (at least 1024 bytes) when pathOut is not null. Null when no file could be made.
FILE* TempFileOpen(const char* directory, const char* prefix, char* pathOut);
// Always false.
bool PatternExists(const char* pattern);

// ---- Paths ----------------------------------------------------------------------------------

// The text with $NAME and ${NAME} references to environment variables expanded; the text
// itself when there is nothing to expand or when a result would not fit 1021 characters;
// null gives null. Two buffers used alternately: a result stays valid until the next-but-one
// call.
const char* evalEnvironment(const char* text);
// The path a file is opened by: evalEnvironment(path) with a leading "~/" (HOME) or "~name"
// (a sibling of HOME) expanded, unless the path names an existing file as written, which is
// then taken as it stands. A file to be made (making) is also made as written when the
// folder the path names exists as written and the expanded path's folder does not. "" for
// null.
std::string OpenedPath(const char* path, bool making);
// Opens OpenedPath(path) (making for the modes "w" and "a"); null when the file cannot be
// opened.
FILE* efopen(const char* path, const char* mode);
// efopen for reading ("r" or "rb") a regular file only: a folder, a device, a FIFO or a socket
// is refused without blocking, with errno EINVAL and *notRegular set (when given); other
// failures leave errno from the system and *notRegular false.
FILE* efopenRegular(const char* path, const char* mode, bool* notRegular);

// ---- Comparisons and classes (ASCII; bytes from 128 are never folded) ---------------------

bool cieq(const char* a, const char* b);
// s begins with p; an empty p matches everything, a null s nothing.
bool prefix(const char* p, const char* s);
bool ciprefix(const char* p, const char* s);
// In place; null is accepted.
void strtolower(char* text);
void strtoupper(char* text);
bool IsUpper(int c);
// ASCII letters, '$', '_' and every byte of 128 or more.
bool IsAlpha(int c);
// White space (9 to 13, blank), '(', ')' and ','.
bool IsNodeWhiteSpace(int c);
// First case-insensitive occurrence; null for a null or empty argument.
char* stristr(const char* haystack, const char* needle);

// ---- Tokenisers -----------------------------------------------------------------------------
// The cursor is advanced past the token and the separators after it.

// The next token (a ',' outside parentheses also ends it) in a static buffer; null at the end.
const char* parseTok(const char** cursor);
const char* parseTok(char** cursor);
// Heap copy of the next parseTok token; null at the end.
char* gettok(const char** cursor);
char* gettok(char** cursor);
// The next node name: '(', ')' and ',' count as white space. Static buffer; null at the end.
const char* parseNodeTok(const char** cursor);
const char* parseNodeTok(char** cursor);

// ---- Time -----------------------------------------------------------------------------------

// Seconds since the epoch and milliseconds.
struct timeb {
    time_t time;
    unsigned short millitm;
};
// The start time of the current simulation run.
extern timeb timebegin;
// Current time.
void TimeNow(timeb* t);
// The current local time as asctime text without its line feed, in a static buffer.
const char* datestring();
// later − earlier as whole seconds and milliseconds (milliseconds borrowed when negative).
void timediff(const timeb* later, const timeb* earlier, int* seconds, int* milliseconds);
// Seconds since timebegin, to the millisecond.
double seconds();
// Seconds since the epoch, to the millisecond.
double AbsSeconds();
// Moves timebegin later by the given amount.
void AdjustBeginTime(int seconds, int milliseconds);

// ---- Field readers --------------------------------------------------------------------------
// Each returns the word in a static buffer of its own, "" when none is left (never null); the
// cursor ends on the character that stopped the word.

const char* GetField(const char** cursor);
const char* GetField(char** cursor);
// White space and node punctuation ('(', ')', ',', '<', '>') separate.
const char* GetNodeField(const char** cursor);
const char* GetNodeField(char** cursor);
// ';' also ends the word.
const char* GetFieldSemicolon(const char** cursor);
const char* GetFieldSemicolon(char** cursor);
// '=' also separates.
const char* GetFieldNoEqual(const char** cursor);
const char* GetFieldNoEqual(char** cursor);

// ---- Trimming and padding -------------------------------------------------------------------

void trimTrailingSpace(char* text);
// Trailing, then leading white space removed, the text moved to the start of its buffer.
void TrimSpacesInPlace(char* text);
// Cuts trailing white space in place; returns the first character that is not white space.
char* TrimSpace(char* text);
// The first word right-aligned to width characters with leading blanks (a leading '-' not
// counted), followed by the rest of the text. Static buffer.
const char* PadBufferFixed(int width, const char* text);
// As PadBufferFixed, with two blanks per missing character (one more for a leading '-').
const char* PadBuffer(int width, const char* text);
// Turns CR LF and lone CR into LF and removes blanks before each LF and at the end, in place;
// returns the new length.
int ToUNIXandCullTrailingSpace(char* buffer, int length);

// ---- Paths and files ------------------------------------------------------------------------

// directory + '/' (unless empty or ending in '/') + name (without a leading '/', and without
// a leading "./" when a directory was given) + suffix. Null parts count as empty. Static
// buffer of 1024 bytes; a longer result is cut to 1023 characters.
const char* PathConcatenate(const char* directory, const char* name, const char* suffix);
// The same join without the static buffer or the length limit.
std::string JoinPath(const char* directory, const char* name, const char* suffix);
// Keeps the directory part up to and including the last '/', in place.
void TruncateIfPresent(char* path);
bool FileExists(const char* path);
bool NonEmptyFileExists(const char* path);
// One trailing '/' or '\' is ignored.
bool DirectoryExists(const char* path);

// ---- Comparisons and checks -----------------------------------------------------------------

int FloatCompare(float a, float b);
int FloatCompare(double a, double b);
// False when either is 0; otherwise b·0.99999 > a·1.00001.
bool IsSetLessThan(double a, double b);
// Null when the text is empty or all digits; else its first other character.
const char* CheckInteger(const char* text);
// Node punctuation: '(', ')', ',', '<', '>'.
bool IsAsinineChar(int c);
// The text as a message shows it: every byte outside printable ASCII written as \xNN.
std::string PrintableText(const std::string& text);

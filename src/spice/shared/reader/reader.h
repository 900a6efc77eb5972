// The netlist reader: a netlist file and everything it includes into a deck of cards.
//
// Shared by both precisions. One reader runs at a time in the process; the line buffer,
// the phase counter and the include chain are process-wide.
#pragma once

#include <cstddef>
#include <cstdio>

#include "spice/shared/reader/card.h"

// Directories searched for included files. TheNetlistDir is the directory of the netlist
// (no trailing separator, or null); TheSpiceDir the subcircuit library directory and
// TheLibDir the component database directory, both set by the document that starts a run
// and null in batch mode. All three are owned heap texts or null.
extern char* TheNetlistDir;
extern char* TheSpiceDir;
extern char* TheLibDir;

// True while the first line of the top-level netlist is read: an empty first line becomes
// the title "*".
extern bool AcceptEmptyLine;
// Phase of the deck conditioning, 0 to 5, shown by readingStatusBar2.
extern int DeckReadState;

// Longest physical line readline accepts, in bytes. A longer line is a fatal error that
// stops the reading (inp_readall hands the text back when no run is armed).
extern size_t ReadlineMaxLength;
// Deepest nesting of .include/.lib/.loadbias files.
constexpr int kMaxIncludeDepth = 64;

// Reads a netlist with its includes into *deck (null for an empty file). Returns null on
// success, or a new heap text (the caller frees it) when an included file cannot be opened
// or a malformed line stops the reading; the deck is then abandoned and *deck is null.
// Malformed lines also raise SpiceError, which does not return while a run is armed.
//   library:   the file was opened through a .lib line (its cards get fromLib)
//   entry:     read only this .lib entry of the file (null or empty: the whole file)
//   directory: the including file's directory, searched first for nested includes
//   toplevel:  the netlist itself (its first line is the title)
char* inp_readall(FILE* stream, const char* filename, sCard** deck, bool library,
                  const char* entry, const char* directory, bool toplevel);

// Next non-empty line of the stream as a new heap text, or null at the end of the file.
// The stream is read in blocks: nothing else reads from it between the calls. A null stream
// releases the line buffer.
char* readline(FILE* stream);

// Opens an include or library file along the search path (binary read), or null.
FILE* inp_pathopen(const char* name, bool library, const char* directory);

// The .model text with parameter-name values brace-wrapped (bf=beta becomes bf={beta}) as a
// new heap text, or null when nothing changed.
char* XlateModelStatement(const char* text);

// Reads two bytes of the stream: true when they are the UTF-16 little-endian byte-order
// mark 0xFF 0xFE.
bool IsUniCode(FILE* stream);

// The C library declares a basename of its own (and POSIX a dirname); ours live in a
// namespace so that they neither clash with nor replace those symbols.
namespace netlist {
// The text after the last '/' or '\' of path, or path itself when there is none or
// nothing follows it.
const char* basename(const char* path);
// The directory of path with one trailing separator, or "." when it has none. Static
// buffer of 1024 characters; a directory that does not fit gives "." as well.
const char* dirname(const char* path);
}  // namespace netlist

// The word that ends just before position (skipping back over white space and the
// characters "(),'\"="): the parameter name before an '='.
struct DString;
void PriorField(DString& out, const char* start, const char* position);

// Status text of the conditioning phases.
char* readingStatusBar2();

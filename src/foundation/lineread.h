// Lines of the program's own text files (sheets, symbols, model databases), read one at a time
// into a buffer the reader owns.
#pragma once

#include <cstdio>

// The next line that is not a comment, without its line end, in a buffer owned by the
// function (valid until the next call); null at end of file. ReadLine(null) frees the buffer.
// Empty lines and lines whose first non-blank character is '*' or ';' are skipped.
char* ReadLine(FILE* file);
// ReadLine's line with tabs as blanks, cut at CR or LF, blanks around '=' removed; it shares
// ReadLine's buffer. ReadLineNoCRLF(null) frees the buffer and resets the reader.
char* ReadLineNoCRLF(FILE* file);

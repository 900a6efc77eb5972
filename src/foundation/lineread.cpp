/*
 * Reads text line by line into one growing buffer that both functions share, so a line must be
 * used or copied before the next call to either. ReadLineNoCRLF edits ReadLine's result in place,
 * which works because its edits never lengthen the text.
 */
#include "foundation/lineread.h"

#include <cstdlib>
#include <cstring>

#include "foundation/miscutil.h"

namespace {
char* g_line = nullptr;
size_t g_lineSize = 0;
}  // namespace

char* ReadLine(FILE* file) {
    if (!file) {
        std::free(g_line);
        g_line = nullptr;
        g_lineSize = 0;
        return nullptr;
    }
    for (;;) {
        int c;
        do c = std::getc(file);
        while (c == '\r' || c == '\n');
        if (c == EOF) return nullptr;
        size_t n = 0;
        if (!g_line) {
            g_lineSize = 64;
            g_line = static_cast<char*>(tmalloc(g_lineSize));
        }
        while (c != EOF && c != '\r' && c != '\n') {
            // Keeps one byte for the terminator: with 64 bytes, the buffer doubles once n reaches
            // 63.
            if (n + 1 >= g_lineSize) {
                g_lineSize *= 2;
                g_line = static_cast<char*>(trealloc(g_line, g_lineSize));
            }
            g_line[n++] = char(c);
            c = std::getc(file);
        }
        g_line[n] = 0;
        const char* p = g_line;
        while (*p == ' ' || *p == '\t') ++p;
        // A line holding just blanks is not skipped; it is returned as it stands.
        if (*p == '*' || *p == ';') continue;
        return g_line;
    }
}

char* ReadLineNoCRLF(FILE* file) {
    char* line = ReadLine(file);
    if (!line) return nullptr;
    for (char* p = line; *p; ++p)
        if (*p == '\t') *p = ' ';
    line[std::strcspn(line, "\r\n")] = 0;
    // Blanks around '=' go; any other run of blanks is kept whole (each run is looked at
    // once, so a long run costs its length).
    char* out = line;
    for (char* p = line; *p;) {
        if (*p == ' ') {
            char* q = p;
            while (*q == ' ') ++q;
            // "a = b" becomes "a=b": the first run stops at '=', the second follows an '=' already
            // written.
            if (*q != '=' && !(out > line && out[-1] == '=')) {
                std::memmove(out, p, size_t(q - p));
                out += q - p;
            }
            p = q;
            continue;
        }
        *out++ = *p++;
    }
    *out = 0;
    return line;
}


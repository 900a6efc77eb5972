// DString: the program's growable 8-bit string.
//
// A heap buffer holding NUL-terminated text, its capacity (0 without a buffer, otherwise a
// power of two of at least 32) and the cached length. A default-constructed (or all-zero)
// DString is a valid empty string that owns nothing; its text reads as "". The string owns its
// buffer and frees it in the destructor; TakeRAM hands the buffer to the caller.
//
// Growth goes through trealloc, so newly added bytes are zero and running out of memory ends
// the program. Appends are amortised constant time: only Prepend allocates a new buffer when
// the capacity would suffice.
//
// Set, Cat and Prepend accept a text that points into the string's own buffer.
#pragma once

#include <string>

#include <cstdarg>
#include <cstdint>

struct DString {
    char* m_str = nullptr;  // the text, or null when there is no buffer
    uint32_t m_size = 0;    // capacity of m_str in bytes
    uint32_t m_len = 0;     // length of the text without the terminator

    DString() = default;
    DString(const DString&) = delete;
    DString& operator=(const DString&) = delete;
    DString(DString&& other) noexcept;
    DString& operator=(DString&& other) noexcept;
    ~DString();

    // The text; "" when there is no buffer.
    const char* str() const { return m_str ? m_str : ""; }

    // Null (or the character NUL) frees the buffer and zeroes the fields. An empty text keeps
    // an allocated buffer of 32 bytes.
    void Set(const char* s);
    void Set(char c);
    // Appends; null, an empty text and NUL append nothing.
    void Cat(const char* s);
    void Cat(char c);
    // Puts s in front of the text, in a new buffer.
    void Prepend(const char* s);
    // Inserts c at pos; pos at or past the end appends.
    void Insert(char c, unsigned pos);
    // Removes count characters from pos; a range that runs past the end cuts the text at pos.
    void Delete(unsigned pos, unsigned count);
    void Replace(char a, char b);
    void MakeLower();
    void MakeUpper();
    // White space: blank, tab, line feed, vertical tab, form feed, carriage return.
    void TrimLeft();
    void TrimRight();
    // Tabs become blanks, runs of blanks shrink to one, both ends are trimmed.
    void ConditionSPICEwhiteSpace();
    // Trims both ends, then removes one enclosing pair of '[' ']'.
    void StripSquareBraces();
    // Cuts a netlist line at its inline comment: the first ';', the first " $ ", or a
    // trailing " $".
    void TruncatInLineSPICEcomments();
    // printf-style, in the "C" numeric locale. At most 65 535 characters are kept; a longer
    // result is cut there.
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* fmt, va_list args);
    // Indexes; 0xFFFFFFFF when not found.
    unsigned Find(char c, unsigned start = 0) const;
    unsigned Find(const char* s) const;
    unsigned ReverseFind(char c) const;
    // Returns the buffer (the caller frees it with free) and leaves the string empty.
    char* TakeRAM();
};

constexpr unsigned kDStringNotFound = 0xFFFFFFFFu;

// Byte copy of a C string with its terminator, front to back; moves a text left within its
// own buffer.
char* STRCPY(char* dst, const char* src);

// printf into a new string, in the "C" numeric locale (as DString::Format).
std::string Formatted(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

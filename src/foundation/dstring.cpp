/*
 * Implements the growable string and the printf-style helpers built on it. The mutators keep three
 * fields in step: the buffer, its capacity and the cached length, with the terminator at
 * m_str[m_len]. Growth takes a size from bestSize and a block from trealloc, while Prepend builds
 * a fresh block. Formatting runs through FormatV into a per-thread scratch block and from there
 * into Set, so Format and Formatted share one path. Code that writes to m_str directly must update
 * m_len itself, since appends and searches rely on it.
 */
#include "foundation/dstring.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/miscutil.h"
#include "foundation/missinglink.h"
#include "foundation/numlocale.h"

namespace {

inline bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Capacity for a need of n bytes (text plus terminator): the smallest power of two from 32
// that holds it.
uint32_t bestSize(uint64_t n) {
    // n is 64-bit, so the callers' sums of two lengths cannot wrap before this test. The limit is
    // the largest power of two that m_size can hold. A need of 32 stays at 32, a need of 33 gives
    // 64.
    if (n > 0x80000000ull) OutOfMemory(static_cast<size_t>(n));
    uint64_t size = 32;
    while (size < n) size <<= 1;
    return static_cast<uint32_t>(size);
}

// Offset of p in the string's buffer, or -1 when p points elsewhere.
inline long OffsetIn(const DString& d, const char* p) {
    // An offset outlives a reallocation where a pointer into the old block does not, so Set and
    // Cat take it before they grow and rebuild s from it.
    if (!d.m_str || p < d.m_str || p >= d.m_str + d.m_size) return -1;
    return p - d.m_str;
}

}  // namespace

char* STRCPY(char* dst, const char* src) {
    char* d = dst;
    // If the two ranges overlap, dst must lie before src: moving right would overwrite the
    // terminator before it is read.
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

DString::DString(DString&& other) noexcept
    : m_str(other.m_str), m_size(other.m_size), m_len(other.m_len) {
    other.m_str = nullptr;
    other.m_size = other.m_len = 0;
}

DString& DString::operator=(DString&& other) noexcept {
    // Without this test a self-move would free the text and leave the string empty.
    if (this != &other) {
        free(m_str);
        m_str = other.m_str;
        m_size = other.m_size;
        m_len = other.m_len;
        other.m_str = nullptr;
        other.m_size = other.m_len = 0;
    }
    return *this;
}

DString::~DString() { free(m_str); }

void DString::Set(const char* s) {
    if (!s) {
        free(m_str);
        m_str = nullptr;
        m_size = m_len = 0;
        return;
    }
    size_t len = strlen(s);
    long off = OffsetIn(*this, s);
    if (len + 1 > m_size) {
        m_size = bestSize(len + 1);
        m_str = static_cast<char*>(trealloc(m_str, m_size));
        if (off >= 0) s = m_str + off;
    }
    // The source may lie inside the buffer (a tail of the text): memmove.
    memmove(m_str, s, len + 1);
    m_len = static_cast<uint32_t>(len);
}

void DString::Set(char c) {
    if (c == 0) {
        Set(static_cast<const char*>(nullptr));
        return;
    }
    // The capacity is 0 or at least 32, so this holds only when there is no buffer.
    if (m_size < 2) {
        m_size = 32;
        m_str = static_cast<char*>(trealloc(m_str, m_size));
    }
    m_str[0] = c;
    m_str[1] = 0;
    m_len = 1;
}

void DString::Cat(const char* s) {
    if (!s || !*s) return;
    if (!m_str || !*m_str) {
        Set(s);
        return;
    }
    size_t len = strlen(s);
    uint64_t need = uint64_t(m_len) + len + 1;
    if (need > m_size) {
        long off = OffsetIn(*this, s);
        m_size = bestSize(need);
        m_str = static_cast<char*>(trealloc(m_str, m_size));
        if (off >= 0) s = m_str + off;
    }
    // The terminator is not copied, because s may be this string's own text and the first byte
    // moved then overwrites it. With "abc" appended to itself, bytes 0 to 2 land at 3 to 5 and the
    // new terminator goes to 6.
    memmove(m_str + m_len, s, len);
    m_len += static_cast<uint32_t>(len);
    m_str[m_len] = 0;
}

void DString::Cat(char c) {
    if (c == 0) return;
    uint64_t need = uint64_t(m_len) + 2;
    if (need > m_size) {
        m_size = bestSize(need);
        m_str = static_cast<char*>(trealloc(m_str, m_size));
    }
    m_str[m_len++] = c;
    m_str[m_len] = 0;
}

void DString::Prepend(const char* s) {
    if (!s || !*s) return;
    size_t ls = strlen(s);
    size_t lt = m_str ? strlen(m_str) : 0;
    uint32_t size = bestSize(uint64_t(ls) + lt + 1);
    char* buf = static_cast<char*>(tmalloc(size));
    // Both copies read the old buffer before it is freed, so s may point into it.
    memcpy(buf, s, ls);
    if (lt) memcpy(buf + ls, m_str, lt);
    buf[ls + lt] = 0;
    free(m_str);
    m_str = buf;
    m_size = size;
    m_len = static_cast<uint32_t>(ls + lt);
}

void DString::Insert(char c, unsigned pos) {
    // This also catches a string without a buffer, whose m_len is 0, so m_str can be used below.
    if (pos >= m_len) {
        Cat(c);
        return;
    }
    uint64_t need = uint64_t(m_len) + 2;
    if (need > m_size) {
        m_size = bestSize(need);
        m_str = static_cast<char*>(trealloc(m_str, m_size));
    }
    memmove(m_str + pos + 1, m_str + pos, m_len - pos + 1);
    m_str[pos] = c;
    ++m_len;
}

void DString::Delete(unsigned pos, unsigned count) {
    if (count == 0 || !m_str || m_len == 0 || pos >= m_len) return;
    // The sum is 64-bit because pos + count can pass 32 bits: 2 + 0xFFFFFFFF would wrap to 1 and
    // look like a range inside the text.
    if (uint64_t(pos) + count < m_len) {
        memmove(m_str + pos, m_str + pos + count, m_len - pos - count + 1);
        m_len -= count;
    } else {
        m_str[pos] = 0;
        m_len = pos;
    }
}

void DString::Replace(char a, char b) {
    for (uint32_t i = 0; i < m_len; ++i)
        if (m_str[i] == a) m_str[i] = b;
}

void DString::MakeLower() {
    for (uint32_t i = 0; i < m_len; ++i) {
        // isupper and tolower are defined for unsigned char values and EOF, so a Latin-1 byte must
        // not reach them as a negative char.
        unsigned char c = static_cast<unsigned char>(m_str[i]);
        if (isupper(c)) m_str[i] = static_cast<char>(tolower(c));
    }
}

void DString::MakeUpper() {
    for (uint32_t i = 0; i < m_len; ++i) {
        unsigned char c = static_cast<unsigned char>(m_str[i]);
        if (islower(c)) m_str[i] = static_cast<char>(toupper(c));
    }
}

void DString::TrimLeft() {
    if (!m_str) return;
    uint32_t i = 0;
    while (i < m_len && IsWhite(m_str[i])) ++i;
    if (i) {
        memmove(m_str, m_str + i, m_len - i + 1);
        m_len -= i;
    }
}

void DString::TrimRight() {
    if (!m_str) return;
    while (m_len && IsWhite(m_str[m_len - 1])) --m_len;
    m_str[m_len] = 0;
}

void DString::ConditionSPICEwhiteSpace() {
    if (!m_str || m_len == 0) return;
    // One pass: tabs become blanks and each run of blanks keeps its last blank.
    uint32_t w = 0;
    // w never passes r, so the text is rewritten in place. " a\t\tb " becomes " a b " in this
    // loop, and the trims then leave "a b".
    for (uint32_t r = 0; r < m_len; ++r) {
        char c = m_str[r] == '\t' ? ' ' : m_str[r];
        if (c == ' ' && w > 0 && m_str[w - 1] == ' ') continue;
        m_str[w++] = c;
    }
    m_str[w] = 0;
    m_len = w;
    TrimLeft();
    TrimRight();
}

void DString::StripSquareBraces() {
    if (!m_str || m_len == 0) return;
    TrimLeft();
    TrimRight();
    // The trims may have emptied the text, so the length is tested before m_len - 1 serves as an
    // index. One pair goes per call: "[[a]]" becomes "[a]".
    if (m_len >= 2 && m_str[0] == '[' && m_str[m_len - 1] == ']') {
        memmove(m_str, m_str + 1, m_len - 2);
        m_len -= 2;
        m_str[m_len] = 0;
    }
}

void DString::TruncatInLineSPICEcomments() {
    if (!m_str || m_len == 0) return;
    // The cut at ';' comes first because it can expose a trailing " $": "R1 a b 1k $; note"
    // becomes "R1 a b 1k $", which the last test shortens to "R1 a b 1k".
    if (char* p = strchr(m_str, ';')) {
        *p = 0;
        m_len = static_cast<uint32_t>(p - m_str);
        if (m_len == 0) return;
    }
    if (char* p = strstr(m_str, " $ ")) {
        *p = 0;
        m_len = static_cast<uint32_t>(p - m_str);
    }
    if (m_len >= 2 && m_str[m_len - 1] == '$' && m_str[m_len - 2] == ' ') {
        m_len -= 2;
        m_str[m_len] = 0;
    }
}

void DString::Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FormatV(fmt, args);
    va_end(args);
}

void DString::FormatV(const char* fmt, va_list args) {
    // The arguments may point into this string, so the result is built apart first. The
    // block is made by each thread's first use: a thread that never formats (a load worker)
    // holds none of it.
    constexpr size_t kScratch = 65536;
    static thread_local std::unique_ptr<char[]> scratch;
    if (!scratch) scratch.reset(new char[kScratch]);
    {
        ScopedCNumericLocale c;
        int n = vsnprintf(scratch.get(), kScratch, fmt, args);
        if (n < 0) scratch[0] = 0;  // an encoding error leaves the text empty
    }
    Set(scratch.get());
}

unsigned DString::Find(char c, unsigned start) const {
    if (!m_str || m_len == 0 || start >= m_len) return kDStringNotFound;
    // The search is bounded by m_len, so the terminator is never found, and the start test above
    // keeps the count from wrapping.
    const void* p = memchr(m_str + start, c, m_len - start);
    return p ? static_cast<unsigned>(static_cast<const char*>(p) - m_str) : kDStringNotFound;
}

unsigned DString::Find(const char* s) const {
    if (!m_str || m_len == 0 || !s) return kDStringNotFound;
    const char* p = strstr(m_str, s);
    return p ? static_cast<unsigned>(p - m_str) : kDStringNotFound;
}

unsigned DString::ReverseFind(char c) const {
    // The index is unsigned, so it is tested before the decrement; an empty text ends the loop at
    // once.
    for (uint32_t i = m_len; i-- > 0;)
        if (m_str[i] == c) return i;
    return kDStringNotFound;
}

char* DString::TakeRAM() {
    // The result is null when the string had no buffer.
    char* p = m_str;
    m_str = nullptr;
    m_size = m_len = 0;
    return p;
}

std::string Formatted(const char* fmt, ...) {
    DString text;
    va_list args;
    va_start(args, fmt);
    text.FormatV(fmt, args);
    va_end(args);
    return text.str() ? text.str() : "";
}

/*
 * Checks what DString does with its text and with the buffer behind it. The tests read m_str,
 * m_len and m_size directly, so they fix the allocation policy as well as the visible characters:
 * m_size counts the terminator and m_len does not. A DString starts with no buffer, gains one on
 * the first real write, and gives it up on a null source or through TakeRAM. Each test builds its
 * own strings, so the tests share no state.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/dstring.h"

namespace {

TEST(DString, ZeroedStringIsEmptyAndOwnsNothing) {
    DString s;
    EXPECT_STREQ(s.str(), "");
    EXPECT_EQ(s.m_size, 0u);
    EXPECT_EQ(s.m_str, nullptr);
    // m_str is still null here, so the search has to answer without reading a buffer.
    EXPECT_EQ(s.Find('a'), kDStringNotFound);
    // Appending nothing must not allocate, whereas Set("") on a fresh string does.
    s.Cat("");
    s.Cat('\0');
    EXPECT_EQ(s.m_str, nullptr);
}

TEST(DString, CapacityDoublesFrom32) {
    DString s;
    s.Cat("x");
    EXPECT_EQ(s.m_size, 32u);
    // 31 characters plus the terminator need exactly 32 bytes, so the first block still suffices.
    s.Set(std::string(31, 'a').c_str());
    EXPECT_EQ(s.m_size, 32u);
    s.Cat('b');  // need 33
    EXPECT_EQ(s.m_size, 64u);
    EXPECT_EQ(s.m_len, 32u);
    s.Cat(std::string(64, 'c').c_str());  // need 97
    EXPECT_EQ(s.m_size, 128u);
    EXPECT_EQ(s.m_len, 96u);
    s.Set("");
    EXPECT_EQ(s.m_size, 128u);  // setting never shrinks
    EXPECT_STREQ(s.str(), "");

    DString e;
    e.Set("");
    EXPECT_EQ(e.m_size, 32u);
    EXPECT_NE(e.m_str, nullptr);
    DString c;
    c.Set('q');
    EXPECT_EQ(c.m_size, 32u);
    EXPECT_STREQ(c.str(), "q");
}

TEST(DString, NullAndNulEmptyTheString) {
    DString s;
    s.Set("abc");
    // A null source releases the buffer and zeroes the capacity, while an empty one keeps both.
    s.Set(static_cast<const char*>(nullptr));
    EXPECT_EQ(s.m_str, nullptr);
    EXPECT_EQ(s.m_size, 0u);
    EXPECT_EQ(s.m_len, 0u);
    s.Set("abc");
    s.Set('\0');
    EXPECT_EQ(s.m_str, nullptr);
    EXPECT_EQ(s.m_size, 0u);
}

TEST(DString, Edits) {
    // Lambdas without captures convert to plain function pointers, so one table can hold every
    // edit. Delete limits its count to what is left: 2 + 0xFFFFFFFF would wrap to 1 in 32 bits,
    // yet "ab" must remain. An Insert position past the end appends. A ';' starts a comment
    // anywhere and leaves the blank before it, but '$' does so only before a blank or the end, so
    // "$5" stays.
    struct Case {
        const char* start;
        void (*edit)(DString&);
        const char* result;
    } cases[] = {
        {"abcdef", [](DString& s) { s.Delete(2, 100); }, "ab"},
        {"abcdef", [](DString& s) { s.Delete(0, 100); }, ""},
        {"abcdef", [](DString& s) { s.Delete(6, 1); }, "abcdef"},
        {"abcdef", [](DString& s) { s.Delete(1, 2); }, "adef"},
        {"abcdef", [](DString& s) { s.Delete(2, 0xFFFFFFFFu); }, "ab"},
        {"abc", [](DString& s) { s.Insert('x', 1); }, "axbc"},
        {"abc", [](DString& s) { s.Insert('x', 9); }, "abcx"},
        {"abc", [](DString& s) { s.Insert('x', 0); }, "xabc"},
        {"abc", [](DString& s) { s.Prepend("12"); }, "12abc"},
        {"a.b.c", [](DString& s) { s.Replace('.', '/'); }, "a/b/c"},
        {"aBc1", [](DString& s) { s.MakeUpper(); }, "ABC1"},
        {"AbC1", [](DString& s) { s.MakeLower(); }, "abc1"},
        {" \t\r\nab \n", [](DString& s) { s.TrimLeft(); }, "ab \n"},
        {" ab \t\n\v\f", [](DString& s) { s.TrimRight(); }, " ab"},
        {"  [v(out)] ", [](DString& s) { s.StripSquareBraces(); }, "v(out)"},
        {"[a", [](DString& s) { s.StripSquareBraces(); }, "[a"},
        {"[]", [](DString& s) { s.StripSquareBraces(); }, ""},
        {"\ta\tb   c  ", [](DString& s) { s.ConditionSPICEwhiteSpace(); }, "a b c"},
        {"R1 a b 1k ;note", [](DString& s) { s.TruncatInLineSPICEcomments(); }, "R1 a b 1k "},
        {";note", [](DString& s) { s.TruncatInLineSPICEcomments(); }, ""},
        {"R1 a b 1k $ note", [](DString& s) { s.TruncatInLineSPICEcomments(); }, "R1 a b 1k"},
        {"R1 a b 1k $", [](DString& s) { s.TruncatInLineSPICEcomments(); }, "R1 a b 1k"},
        {"R1 a b $5", [](DString& s) { s.TruncatInLineSPICEcomments(); }, "R1 a b $5"},
    };
    for (const Case& c : cases) {
        DString s;
        s.Set(c.start);
        c.edit(s);
        EXPECT_STREQ(s.str(), c.result) << "from \"" << c.start << "\"";
        // Checks the stored length too, since an edit could place the terminator correctly and
        // leave m_len stale.
        EXPECT_EQ(s.m_len, strlen(c.result)) << "from \"" << c.start << "\"";
    }
}

TEST(DString, Finds) {
    DString s;
    s.Set("abcabc");
    EXPECT_EQ(s.Find('c'), 2u);
    EXPECT_EQ(s.Find('c', 3), 5u);
    EXPECT_EQ(s.Find('c', 6), kDStringNotFound);
    EXPECT_EQ(s.Find('z'), kDStringNotFound);
    EXPECT_EQ(s.Find("ca"), 2u);
    EXPECT_EQ(s.Find("cb"), kDStringNotFound);
    EXPECT_EQ(s.ReverseFind('a'), 3u);
    EXPECT_EQ(s.ReverseFind('z'), kDStringNotFound);
    DString t;
    t.Set("abc");
    EXPECT_EQ(t.Find('c', 5), kDStringNotFound);
}

TEST(DString, OwnBufferAsSource) {
    // Each of these grows the buffer while reading from it.
    DString s;
    s.Set(std::string(31, 'a').c_str());
    // 31 + 31 characters and the terminator need 63 bytes, so the block grows while the argument
    // still points into the old one.
    s.Cat(s.m_str);
    EXPECT_EQ(std::string(s.str()), std::string(62, 'a'));
    s.Set("head-tail");
    s.Set(s.m_str + 5);
    EXPECT_STREQ(s.str(), "tail");
    s.Set(std::string(20, 'x').c_str());
    // Prepending shifts the very text the argument points at; 10 characters before 20 give 30.
    s.Prepend(s.m_str + 10);
    EXPECT_EQ(std::string(s.str()), std::string(30, 'x'));
    s.Set("ab");
    s.Format("%s-%s-%s", s.str(), s.str(), s.str());
    EXPECT_STREQ(s.str(), "ab-ab-ab");
}

TEST(DString, FormatIsBoundedAndUsesTheDecimalPoint) {
    DString s;
    s.Format("%g|%d|%s", 1.5, 42, "x");
    EXPECT_STREQ(s.str(), "1.5|42|x");
    std::string big(70000, 'z');
    s.Format("%s", big.c_str());
    // The output is cut, not refused: 65535 characters and the terminator make 65536 bytes.
    EXPECT_EQ(s.m_len, 65535u);
}

TEST(DString, TakeRAMHandsOverTheBuffer) {
    DString s;
    s.Set("abc");
    // Ownership passes to the caller, who releases the block with free(), so it must come from the
    // malloc family.
    char* p = s.TakeRAM();
    EXPECT_STREQ(p, "abc");
    EXPECT_EQ(s.m_str, nullptr);
    EXPECT_EQ(s.m_size, 0u);
    EXPECT_EQ(s.m_len, 0u);
    free(p);
}

TEST(DString, StrcpyMovesTextLeft) {
    char text[] = "xxabc";
    // Source and target overlap, which the standard strcpy does not allow.
    STRCPY(text, text + 2);
    EXPECT_STREQ(text, "abc");
}

}  // namespace

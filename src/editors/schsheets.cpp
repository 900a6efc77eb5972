/*
 * Turns what a user picks or types in the schematic sheets into stored codes, refusal texts and
 * confirmation questions, and cuts one line out of a multi-line text and puts it back. One table
 * backs both anchor menus, so the conversions in either direction have to agree with its order.
 * The name checks return the first broken rule, so the order of the tests decides which message
 * appears. Nearly everything works on its arguments alone; the one piece of shared state is a
 * replaceable function pointer that the net-name check consults.
 */
#include "editors/schsheets.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "schematic/buses.h"
#include "schematic/netinfo.h"
#include "waveform/textsearch.h"

// Receives the suffix with its '#' included. While it is null, "#branch" is the only suffix a net
// name is refused for.
bool (*SchInternalNodeSuffix)(const char* suffix) = nullptr;

namespace {

// The vertical code is 32 plus the anchor after the quarter turn: left (1) pairs with 40 = 32 + 8,
// top (4) with 33 = 32 + 1.
struct MenuCodes {
    int horizontal, vertical;
};
// The attribute sheet's menu; the text sheet's is the same without its first entry.
constexpr MenuCodes kAttributeMenu[] = {{-1, -1}, {1, 40}, {2, 36}, {16, 48}, {4, 33}, {8, 34}};

// Inverse of kAttributeMenu for both columns; reordering the table means changing these cases too.
// Codes 1 and 40, and any unlisted code, come out as left.
int MenuIndexOf(int code) {
    switch (code) {
        case 2: case 36: return 2;
        case 16: case 48: return 3;
        case 4: case 33: return 4;
        case 8: case 34: return 5;
        default: return 1;
    }
}

// An empty string gives false, so a bare "NC_" is not a reserved name.
bool AllDigits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    return true;
}

}  // namespace

int AttributeJustifyFromMenu(int index, bool vertical, int current) {
    if (index < 0 || index > 5) return current;
    return vertical ? kAttributeMenu[index].vertical : kAttributeMenu[index].horizontal;
}

// A negative code has to be caught here, because MenuIndexOf would read it as left.
int AttributeMenuFromJustify(int code) { return code < 0 ? 0 : MenuIndexOf(code); }

int TextJustifyFromMenu(int index, bool vertical) {
    if (index < 1 || index > 4) index = 0;
    // The + 1 skips the invisible entry: index 3 with vertical set reads entry 4 and gives 33,
    // which TextMenuFromJustify turns back into 3.
    const MenuCodes& m = kAttributeMenu[index + 1];
    return vertical ? m.vertical : m.horizontal;
}

int TextMenuFromJustify(int code) { return MenuIndexOf(code) - 1; }

int TextFontMenuIndex(int font) { return font >= 0 && font <= 7 ? font : 2; }

// The bus test is taken up front because colons and curly braces are legal only inside bus
// notation.
SheetRefusal InstanceNameRefusal(const std::string& name) {
    const bool bus = IsBusName(name.c_str());
    auto has = [&](char c) { return name.find(c) != std::string::npos; };
    if (has('(') || has(')'))
        return {"Parenthesis characters are not allowed in an instance name.",
                "Please use a different name."};
    if (name.empty()) return {"An instance name can not be blank!", "Please enter a non-blank name."};
    if (name[0] == '*')
        return {"An instance name can not start with an asterisk.", "Please enter a different name."};
    if (has(' '))
        return {"The space character, ' ', is not allowed in an instance name.",
                "Please enter a name without an embedded space character."};
    // Compares single bytes, so the name is treated as Latin-1; in UTF-8 text this byte can also
    // be part of other characters.
    if (has('\xA7'))
        return {"The chapter character, '\xA7', is not allowed in an instance name.",
                "Please don't get so clever."};
    if (!bus && has(':'))
        return {"The colon character, ':', is not allowed in an instance name unless it is a "
                "BUS'ed instance.", ""};
    if (!bus && has('}'))
        return {"The closing curly brace character, '}', is not allowed in an instance name "
                "unless it is a BUS'ed instance.", ""};
    if (!bus && has('{'))
        return {"The opening curly brace character, '{', is not allowed in an instance name "
                "unless it is a BUS'ed instance.", ""};
    return {};
}

// start is the length of the text that will precede the list, so the limit covers the whole
// message. Two members read " A and B", three read " A, B, and C".
std::string BusMemberList(const char* name, int* count, size_t start) {
    char** list = nullptr;
    int n = 0;
    ExpandBusBits(nullptr, name, &list, &n);
    std::string out;
    const int total = n;
    int k = 0;
    // The length is tested before a member is added, so the last one added may run past the limit.
    for (; k < n && start + out.size() <= 1023; ++k) {
        if (k > 0 && n != 2) out += ',';
        out += ' ';
        if (k == n - 1 && n != 1) out += "and ";
        out += list[k];
    }
    if (k < n) out += "  ...";
    // The names have been copied into out by now, and the count was saved in total because n is
    // handed over for the release.
    FreeNodeList(&list, &n);
    if (count) *count = total;
    return out;
}

// The name is expanded here just for its count: the heading must be complete before BusMemberList
// can be told how much room it takes.
std::string AttributeBusQuestion(const std::string& name) {
    char** list = nullptr;
    int n = 0;
    ExpandBusBits(nullptr, name.c_str(), &list, &n);
    const int count = n;
    FreeNodeList(&list, &n);
    const std::string head = "\"" + name + "\" is an array of " + std::to_string(count) + " parts:\n  ";
    return head + BusMemberList(name.c_str(), nullptr, head.size());
}

std::string NetBusQuestion(const std::string& name) {
    char** list = nullptr;
    int n = 0;
    ExpandBusBits(nullptr, name.c_str(), &list, &n);
    const int count = n;
    FreeNodeList(&list, &n);
    const std::string head = "\"" + name + "\" is a the name of a BUS with " + std::to_string(count) +
                             " conductors:\n\n";
    return head + BusMemberList(name.c_str(), nullptr, head.size()) + "\n\n Is this what you want?";
}

bool IsReservedNetName(const char* name) {
    if (!name) return false;
    if (strncasecmp(name, "NC_", 3) == 0 || strncasecmp(name, "MP_", 3) == 0)
        return AllDigits(name + 3);
    if (name[0] != 'N' && name[0] != 'n') return false;
    const char* p = name + 1;
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    // At least one digit must stand before the bracket, so "N[3]" is not reserved while "N12[3]"
    // is.
    if (p == digits || *p != '[') return false;
    digits = ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    return p != digits && p[0] == ']' && p[1] == '\0';
}

char BadBusSyntax(const char* name) {
    for (const char* p = name; *p; ++p)
        if (std::strchr("(<[{", *p)) {
            // Each opening bracket is looked up on its own, so the leftmost unmatched one is
            // reported.
            if (!ClosingBrace2(p)) return *p;
        }
    return 0;
}

// Each branch writes all UTF-8 bytes but the last, which is shared. U+20AC gives E2 and 82 from
// the middle branch, then AC.
std::string NonLatin1Refusal(const char* what, uint32_t c) {
    if (c <= 0xFF) return "";
    std::string utf8;
    if (c < 0x800) {
        utf8 += char(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        utf8 += char(0xE0 | (c >> 12));
        utf8 += char(0x80 | ((c >> 6) & 0x3F));
    } else {
        utf8 += char(0xF0 | ((c >> 18) & 0x07));
        utf8 += char(0x80 | ((c >> 12) & 0x3F));
        utf8 += char(0x80 | ((c >> 6) & 0x3F));
    }
    utf8 += char(0x80 | (c & 0x3F));
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
    return std::string("Invalid character found in ") + what + ": \"" + utf8 + "\" (" + code +
           ")\n   A schematic stores Latin-1 text only, which has no such character.";
}

std::string NetNameRefusal(const std::string& name) {
    // The last '#' counts: "a#b#branch" is tested as "#branch".
    const size_t hash = name.rfind('#');
    if (hash != std::string::npos) {
        const std::string suffix = name.substr(hash);
        if (strcasecmp(suffix.c_str(), "#branch") == 0 ||
            (SchInternalNodeSuffix && SchInternalNodeSuffix(suffix.c_str())))
            return "A net name can not end in \"" + suffix + "\"";
    }
    if (IsReservedNetName(name.c_str())) return "\"" + name + "\" is a reserved name.";
    if (name.find(' ') != std::string::npos)
        return "Invalid character found in net name.  The space character is not allowed.\n"
               "   Please rename.";
    if (name.find('\t') != std::string::npos)
        return "Invalid character found in net name.  The tab character is not allowed.\n"
               "   Please rename.";
    for (char c : {'(', ')', '=', ';', '\''})
        if (name.find(c) != std::string::npos)
            return std::string("Invalid character found in net name: \"") + c +
                   "\"\n   Please rename.";
    // These two are refused only at the ends of a name; inside it they pass this test.
    for (char c : {',', '*'})
        if (!name.empty() && (name.front() == c || name.back() == c))
            return std::string("Invalid character found in net name: \"") + c +
                   "\"\n   Please rename.";
    if (name == "$") return "A node cannot be called \"$\".\n\n   Please rename.";
    // A bracket left open makes a bus name that the bus test does not recognise: its syntax
    // is what is wrong with it.
    if (const char open = BadBusSyntax(name.c_str()))
        return "Invalid bus syntax in: \"" + name + "\"\n\n   Unmatched '" + open +
               "' charactor.";
    if (!IsBusName(name.c_str())) {
        for (char c : {':', '}', '{'})
            if (name.find(c) != std::string::npos)
                return std::string("Invalid character found in net name: \"") + c +
                       "\"\n   Please rename.";
    }
    return "";
}

std::string NormalizedLabelName(const std::string& name, int port) {
    return port == 0 && IsDatumGround(name.c_str()) ? "0" : name;
}

std::string SheetTrimmed(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    const size_t b = text.find_last_not_of(" \t\r\n");
    return text.substr(a, b - a + 1);
}

// ---- The text sheet's active line ------------------------------------------------------------

static bool IsSheetLineBreak(char16_t c) { return c == 10 || c == 13 || c == 0x2028; }

SheetActiveLine FindSheetActiveLine(const std::u16string& text, size_t caret) {
    SheetActiveLine a;
    const size_t n = text.size();
    size_t start = caret;
    // With empty text the caret is returned unchanged as start and end, and ReplaceSheetActiveLine
    // clamps it.
    if (n > 0) {
        size_t p = std::min(caret, n - 1);
        // In "ab\ncd" a caret at 2 sits on the break; stepping back to 1 selects "ab" rather than
        // "cd".
        if (p > 0 && IsSheetLineBreak(text[p]) && p < n - 1) p--;
        start = 0;
        // Looks backwards for the nearest break and starts just after it, or at 0 when there is
        // none.
        for (size_t i = p + 1; i > 0; i--)
            if (IsSheetLineBreak(text[i - 1])) {
                start = i;
                break;
            }
    }
    a.start = start;
    size_t end = start;
    while (end < n && !IsSheetLineBreak(text[end])) a.line += char(text[end++] & 0xFF);
    a.end = end;
    return a;
}

std::u16string ReplaceSheetActiveLine(const std::u16string& text, const SheetActiveLine& where,
                                      const std::string& line) {
    // substr throws when its position lies beyond the end, so both indexes are clamped to the
    // text, and end never falls before start.
    const size_t start = std::min(where.start, text.size());
    const size_t end = std::min(std::max(where.end, start), text.size());
    std::u16string middle;
    // Without the unsigned cast a byte such as 0xE9 could be sign-extended to 0xFFE9.
    for (char c : line) middle += char16_t(static_cast<unsigned char>(c));
    return text.substr(0, start) + middle + text.substr(end);
}

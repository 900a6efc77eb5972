/*
 * Converts the description of a voltage or current source into editable fields and back. Opening
 * parses the info text, which must be set beforehand, and keeps a copy of the result; applying
 * compares against that copy and, on a difference, composes new texts for three attributes. The
 * numbers sit in a list of slots, of which only the first Ncoeff are in use. The advanced editor's
 * fields and the PWL point table change that same kind of data, and the table keeps a deep copy of
 * its own so that its edits can be undone separately.
 */
#include "dialogs/compsource.h"

#include "dialogs/simcmd.h"
#include "foundation/dstring.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/records.h"
#include "waveform/textsearch.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace {

// Tells whether a token can start a number or a braced expression. The test for zero is needed
// because strchr also finds the terminating null of its list.
bool Numeric0(char c) { return c == '{' || (c && strchr("0123456789.+-", c)); }

// The token after a whole word of text; "" when the word is absent.
std::string TokenAfterWord(const char* text, const char* word, const char** after = nullptr) {
    const char* at = FindToken(text, word);
    if (!at) return "";
    std::string token;
    const char* end = GetNextToken(at, token);
    if (after) *after = end;
    return token;
}

// Visible flag of an attribute the component has itself.
bool OwnVisible(const sComp* comp, int32_t id) { return AttributeIsVisible(comp, id); }

// The component's own attribute wins even when it is empty; the symbol's serves only when the
// component has none. The result is not null, so it can be joined without a check.
const char* OwnOrSymbol(const sComp* comp, int32_t id) {
    if (const char* own = GetAttributeStringByID(comp, id)) return own;
    if (const sSymbol* sym = ComponentSymbol(comp))
        if (const char* s = GetAttributeStringByID(sym, id)) return s;
    return "";
}

}  // namespace

// The token keeps its quotes or braces, and the returned pointer stands just after it. At the end
// of the text the token is empty and the pointer stays on the terminator, so repeated calls are
// harmless.
const char* GetNextToken(const char* text, std::string& out) {
    out.clear();
    const char* p = text;
    while (*p && IsIgnorableDelimiter(*p)) p++;
    if (!*p) return p;
    const char* start = p;
    // An apostrophe with no partner later in the text starts an ordinary token instead.
    if (*p == '\'' && strchr(p + 1, '\'')) {
        p = strchr(p + 1, '\'') + 1;
    } else if (*p == '{') {
        // A braced expression is one token even with delimiters inside; if it is never closed, it
        // takes the rest of the text.
        const char* close = ClosingBrace2(p);
        p = close ? close + 1 : p + strlen(p);
    } else {
        while (*p && !IsIgnorableDelimiter(*p)) p++;
    }
    out.assign(start, p);
    return p;
}

// On failure the cursor has passed the delimiters but stands on the token that is not numeric, or
// on the end. This is what stops the coefficient loops.
bool GetNextNumericToken(const char*& cursor, std::string& out) {
    while (*cursor && IsIgnorableDelimiter(*cursor)) cursor++;
    if (!Numeric0(*cursor)) {
        out.clear();
        return false;
    }
    cursor = GetNextToken(cursor, out);
    return true;
}

// Tries the token after "dc" first, then the first token of the text: "dc 5 ac 1" and "5 ac 1"
// both give "5", while "ac 1" gives an empty string.
std::string DCvalue(const char* text) {
    const std::string dc = TokenAfterWord(text, "dc");
    if (!dc.empty()) return dc;
    std::string first;
    const char* after = GetNextToken(text, first);
    if (first.empty()) return "";
    if (Numeric0(first[0])) return first;
    // A word of its own (a parameter's name, the symbol's placeholder value) is the value too,
    // so that what the editor writes back keeps it; a keyword of the description or a named
    // parameter is none.
    for (const char* keyword : {"ac", "load"})
        if (strcasecmp(first.c_str(), keyword) == 0) return "";
    while (*after == ' ' || *after == '\t') after++;
    // Covers both "Rser = 1", where the sign follows the token after blanks, and a token that
    // contains the sign itself. Either way it is a named parameter, not a value.
    if (*after == '=' || first.find('=') != std::string::npos) return "";
    return first;
}

void ACvalue(const char* text, std::string& amp, std::string& phase) {
    amp.clear();
    phase.clear();
    const char* from = text;
    if (const char* at = FindToken(text, "ac")) {
        const char* after = GetNextToken(at, amp);
        const char* afterPhase = GetNextToken(after, phase);
        // The token after the amplitude is a phase only if it looks numeric. In "AC 1 Rser=5" it
        // belongs to the next parameter and is dropped.
        if (phase.empty() || !Numeric0(phase[0])) phase.clear();
        else (void)afterPhase;
        // The named parameters are looked for after the positional amplitude, or in the whole text
        // when there is no "ac" word. When present, they replace the positional values.
        from = after;
    }
    DString v;
    if (ParseOutNamedParamter("acmag", from, v)) amp = v.str();
    DString p;
    if (ParseOutNamedParamter("acphase", from, p)) phase = p.str();
}

// ---- SourceData -------------------------------------------------------------------------------

void SourceData::SetCoeffSize(unsigned n) {
    // The list only grows here, to at least 16 slots. Lowering the count keeps the text in the
    // slots above it, so that text shows up again if the count is raised later.
    if (coefficients.size() < n) coefficients.resize(std::max(n, 16u));
    Ncoeff = n;
}

// Null means either an index outside the count in use or a slot without text; callers have to
// handle both.
const std::string* SourceData::Coeff(unsigned i) const {
    return i < Ncoeff && i < coefficients.size() ? coefficients[i].get() : nullptr;
}

// Makes room for the slot but leaves Ncoeff alone, so a caller writing beyond the count must raise
// it too, as SetCell does.
void SourceData::SetCoeff(unsigned i, const std::string& text) {
    if (i >= coefficients.size()) coefficients.resize(std::max<size_t>(i + 1, 16));
    if (!coefficients[i]) coefficients[i] = std::make_unique<std::string>();
    *coefficients[i] = text;
}

// Goes through the text twice: the first pass counts the numeric tokens so that the count can be
// set, the second stores them. Both stop at the first token that is not numeric.
void SourceData::ParseCoefficients(const char* text) {
    unsigned n = 0;
    std::string token;
    for (const char* c = text; GetNextNumericToken(c, token);) n++;
    SetCoeffSize(n);
    const char* c = text;
    for (unsigned i = 0; i < n; i++) {
        GetNextNumericToken(c, token);
        SetCoeff(i, token);
    }
}

// Returns the function type and fills the coefficients, or pwlFile for a file source. The order of
// the tests decides when several keywords occur, and a text with none of them is a DC source.
int SourceData::ParseFunction(const char* info) {
    struct Word {
        const char* word;
        int type;
    };
    static const Word kWords[] = {{"pulse", kSrcPulse}, {"sine", kSrcSine}, {"sin", kSrcSine},
                                  {"exp", kSrcExp},     {"sffm", kSrcSffm}};
    for (const Word& w : kWords)
        if (const char* at = FindToken(info, w.word)) {
            ParseCoefficients(at);
            return w.type;
        }
    if (const char* at = FindToken(info, "pwl")) {
        // Must be tested before the points are read, since a file source has a name in place of
        // numbers.
        if (const char* file = FindToken(at, "file")) {
            const char* p = file;
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '=') p++;
            const char* start = p;
            if (*p == '"') {
                const char* close = strchr(p + 1, '"');
                p = close ? close + 1 : p + strlen(p);
            } else {
                while (*p && !IsFieldWhite(*p)) p++;
            }
            // Quotes around the name stay part of it, so ComposeValue can write it back unchanged.
            pwlFile.assign(start, p);
            SetCoeffSize(0);
            return kSrcPwlFile;
        }
        ParseCoefficients(at);
        return kSrcPwl;
    }
    for (const char* word : {"tbl", "table"})
        if (const char* at = FindToken(info, word)) {
            ParseCoefficients(at);
            return kSrcTable;
        }
    // DC uses one coefficient even when the text is empty; slot 0 then holds an empty string.
    SetCoeffSize(1);
    SetCoeff(0, DCvalue(info));
    return kSrcDC;
}

// ---- SourceEdit -------------------------------------------------------------------------------

std::string SourceEdit::Description(const sComp* comp) {
    DString d;
    const int32_t ids[] = {ATTR_SPICEMODEL, ATTR_VALUE, ATTR_VALUE2, ATTR_SPICELINE,
                           ATTR_SPICELINE2};
    for (size_t i = 0; i < 5; i++) {
        if (i) d.Cat(" ");
        d.Cat(OwnOrSymbol(comp, ids[i]));
    }
    d.TruncatInLineSPICEcomments();
    return d.str();
}

std::string SourceEdit::Heading(const sComp* comp) const {
    return std::string("Edit ") + (d.isVoltage ? "Voltage" : "Current") + " Source " +
           GetComponentName(comp);
}

void SourceEdit::Open(const sComp* comp) {
    // Start from fresh data, so that nothing from a component opened earlier survives where the
    // new text has no entry.
    d = SourceData();
    const char* prefix = GetPrefix(comp);
    d.isVoltage = toupper((unsigned char)prefix[0]) == 'V';
    ACvalue(info.c_str(), d.ACamp, d.ACphase);
    DString v;
    if (ParseOutNamedParamter("Rser", info.c_str(), v)) d.Rser = v.str();
    DString c;
    if (ParseOutNamedParamter("Cpar", info.c_str(), c)) d.Cpar = c.str();
    d.functionType = d.ParseFunction(info.c_str());
    d.activeLoad = ParseStristr(info.c_str(), "load") != nullptr;
    d.valueVisible = OwnVisible(comp, ATTR_VALUE);
    d.value2Visible = OwnVisible(comp, ATTR_VALUE2);
    d.spicelineVisible = OwnVisible(comp, ATTR_SPICELINE);
    d.makeFunctionVis = d.valueVisible;
    d.makeACvalueSVis = d.value2Visible;
    d.makeParasiticVis = d.spicelineVisible;
    // The copy is taken after all parsing, so it holds the parsed fields and not the raw text.
    // Differences in spelling that parse alike do not count as a change.
    m_orig.ACamp = d.ACamp;
    m_orig.ACphase = d.ACphase;
    m_orig.Rser = d.Rser;
    m_orig.Cpar = d.Cpar;
    m_orig.pwlFile = d.pwlFile;
    m_orig.functionType = d.functionType;
    m_orig.activeLoad = d.activeLoad;
    m_orig.makeACvalueSVis = d.makeACvalueSVis;
    m_orig.makeParasiticVis = d.makeParasiticVis;
    m_orig.makeFunctionVis = d.makeFunctionVis;
    m_orig.coefficients.clear();
    for (unsigned i = 0; i < d.Ncoeff; i++) {
        const std::string* s = d.Coeff(i);
        m_orig.coefficients.push_back(s ? *s : "");
    }
}

// A plain DC source with at most a series resistance does not need the advanced editor, so Rser is
// not tested.
bool SourceEdit::NeedsAdvanced() const {
    return d.functionType != kSrcDC || !d.ACamp.empty() || !d.ACphase.empty() ||
           !d.Cpar.empty() || d.activeLoad;
}

bool SourceEdit::Changed() const {
    if (d.Rser != m_orig.Rser || d.ACamp != m_orig.ACamp || d.ACphase != m_orig.ACphase ||
        d.Cpar != m_orig.Cpar || d.pwlFile != m_orig.pwlFile ||
        d.functionType != m_orig.functionType || d.activeLoad != m_orig.activeLoad ||
        d.Ncoeff != m_orig.coefficients.size() || d.makeACvalueSVis != m_orig.makeACvalueSVis ||
        d.makeParasiticVis != m_orig.makeParasiticVis ||
        d.makeFunctionVis != m_orig.makeFunctionVis)
        return true;
    // The counts are known to be equal here, so indexing the copy is within bounds. A slot without
    // text compares equal to an empty string.
    for (unsigned i = 0; i < d.Ncoeff; i++) {
        const std::string* s = d.Coeff(i);
        if ((s ? *s : std::string()) != m_orig.coefficients[i]) return true;
    }
    return false;
}

std::string SourceEdit::ComposeValue() const {
    if (d.functionType == kSrcDC) {
        const std::string* s = d.Coeff(0);
        return s ? *s : "";
    }
    // Indexed by function type. Each keyword except the file one opens a parenthesis that the end
    // of this method closes.
    static const char* const kKeywords[] = {"", "PULSE(", "SINE(", "EXP(", "SFFM(",
                                            "PWL(", "PWL file=", "TBL("};
    std::string v = kKeywords[std::clamp(d.functionType, 1, 7)];
    // Blank coefficients at the end are left out, but blanks in between must keep their place and
    // become 0. A pulse with 0, 5, blank, 1n, blank has its last filled slot at index 3 and gives
    // "PULSE(0 5 0 1n)".
    int last = -1;
    for (unsigned i = 0; i < d.Ncoeff; i++) {
        const std::string* s = d.Coeff(i);
        if (s && !IsNoContentString(*s)) last = int(i);
    }
    for (int i = 0; i <= last; i++) {
        const std::string* s = d.Coeff(unsigned(i));
        std::string t = s ? TrimWhiteRight(*s) : "";
        if (t.empty()) t = "0";
        if (i) v += ' ';
        v += t;
    }
    v += d.functionType == kSrcPwlFile ? d.pwlFile : ")";
    return v;
}

// A phase is written only behind an amplitude, because the text is positional: without the
// amplitude the phase would be read back as one.
std::string SourceEdit::ComposeValue2() const {
    if (d.ACamp.empty()) return "";
    std::string v = "AC " + d.ACamp;
    if (!d.ACphase.empty()) v += " " + d.ACphase;
    return v;
}

// A current source writes only its load flag, and not for a table; the series resistance and
// parallel capacitance are written for voltage sources.
std::string SourceEdit::ComposeSpiceLine() const {
    if (!d.isVoltage) return d.activeLoad && d.functionType != kSrcTable ? "load" : "";
    std::string v;
    if (!d.Rser.empty()) v = "Rser=" + d.Rser;
    if (!d.Cpar.empty()) v += (v.empty() ? "" : " ") + std::string("Cpar=") + d.Cpar;
    return v;
}

bool SourceEdit::Apply(sComp* comp, const std::function<void()>& snapshot) {
    // Trim before comparing, so that blanks typed around a value do not count as a change.
    d.Rser = TrimWhite(d.Rser);
    d.ACamp = TrimWhite(d.ACamp);
    d.ACphase = TrimWhite(d.ACphase);
    d.Cpar = TrimWhite(d.Cpar);
    d.pwlFile = TrimWhite(d.pwlFile);
    if (!Changed()) return false;
    if (snapshot) snapshot();
    // All three texts are composed before anything is removed from the component.
    const std::string value = ComposeValue(), value2 = ComposeValue2(),
                      spiceLine = ComposeSpiceLine();
    // All five are removed because the description was joined from all of them; what stayed in the
    // two not written again would be read along with the new text.
    for (int32_t id : {ATTR_SPICEMODEL, ATTR_VALUE, ATTR_VALUE2, ATTR_SPICELINE, ATTR_SPICELINE2})
        RemoveAttributeStringByID(comp, id);
    SetComponentAttribute(comp, ATTR_VALUE, value.c_str());
    SetComponentAttribute(comp, ATTR_VALUE2, value2.c_str());
    SetComponentAttribute(comp, ATTR_SPICELINE, spiceLine.c_str());
    const std::pair<int32_t, bool> vis[] = {{ATTR_VALUE, d.valueVisible},
                                            {ATTR_VALUE2, d.value2Visible},
                                            {ATTR_SPICELINE, d.spicelineVisible}};
    // Visibility is set after the attributes are written, as they were removed above. A missing
    // attribute is skipped, and one already visible keeps its justification.
    for (const auto& [id, shown] : vis) {
        sAttribute* a = GetAttributeByID(comp, id);
        if (!a) continue;
        if (!shown) a->window.justify = -1;
        else if (a->window.justify < 0) a->window.justify = DefaultWindowJustification(comp, id);
    }
    return true;
}

// ---- Advanced editor ------------------------------------------------------------------------

std::vector<const char*> FunctionMenuItems(bool isVoltage) {
    // The position in the list is the function index used by CoefficientLabel and
    // NormalisedFunction. The table entry comes last, so that the indexes before it agree for both
    // kinds of source.
    if (isVoltage)
        return {"DC Value",
                "PULSE(V1 V2 Td Tr Tf Ton Tperiod <Ncycles>)",
                "SINE(Voff Vamp Freq Td θ ɸ <Ncycles>)",
                "EXP(V1 V2 𝛕1 Td1 𝛕2 Td2)",
                "SFFM(Voff Vamp Fcar MDI Fsig)",
                "PWL(t0, V0, t1, V1...)",
                "PWL FILE=\"...\""};
    return {"DC Value",
            "PULSE(I1 I2 Td Tr Tf Ton Tperiod <Ncycles>)",
            "SINE(Ioff Iamp Freq Td θ ɸ <Ncycles>)",
            "EXP(I1 I2 𝛕1 Td1 𝛕2 Td2)",
            "SFFM(Ioff Iamp Fcar MDI Fsig)",
            "PWL(t0, I0, t1, I1...)",
            "PWL FILE=\"...\"",
            "TABLE(V0, I0, V1, I1...)"};
}

// Null means that the function has no such field. Entries not filled in the tables are null: SFFM
// has five labels, so k of 5 gives null.
const char* CoefficientLabel(bool v, int function, int k) {
    static const char* const kV[7][8] = {
        {"DC Value[V]:"},
        {"Vinitial[V]:", "Von[V]:", "Tdelay[s]:", "Trise[s]:", "Tfall[s]:", "Ton[s]:",
         "Tperiod[s]:", "Ncycles:"},
        {"DC offset[V]:", "Amplitude[V]:", "Freq[Hz]:", "Tdelay[s]:", "θ[1/s]:", "ɸ[°]:",
         "Ncycles:"},
        {"Vinitial[V]:", "Vpulsed[V]:", "Rise Delay[s]:", "Rise Tau[s]:", "Fall Delay[s]:",
         "Fall Tau[s]:"},
        {"DC offset[V]:", "Amplitude[V]:", "Carrier Freq[Hz]:", "Modulation Index:",
         "Signal Freq[Hz]:"},
        {"time1[s]:", "value1[V]:", "time2[s]:", "value2[V]:", "time3[s]:", "value3[V]:",
         "time4[s]:", "value4[V]:"},
        {}};
    static const char* const kI[8][8] = {
        {"DC Value[A]:"},
        {"I1[A]:", "I2[A]:", "Tdelay[s]:", "Trise[s]:", "Tfall[s]:", "Ton[s]:", "Tperiod[s]:",
         "Ncycles:"},
        {"DC offset[A]:", "Amplitude[A]:", "Freq[Hz]:", "Tdelay[s]:", "θ[1/s]:", "ɸ[°]:",
         "Ncycles:"},
        {"Vinitial[A]:", "Vpulsed[A]:", "Rise Delay[s]:", "Rise Tau[s]:", "Fall Delay[s]:",
         "Fall Tau[s]:"},
        {"DC offset[A]:", "Amplitude[A]:", "Carrier Freq[Hz]:", "Modulation Index:",
         "Signal Freq[Hz]:"},
        {"time1[s]:", "value1[A]:", "time2[s]:", "value2[A]:", "time3[s]:", "value3[A]:",
         "time4[s]:", "value4[A]:"},
        {},
        {"voltage1[V]:", "value1[A]:", "voltage2[V]:", "value2[A]:", "voltage3[V]:",
         "value3[A]:", "voltage4[V]:", "value4[A]:"}};
    if (k < 0 || k > 7 || function < 0) return nullptr;
    if (v) return function < 7 ? kV[function][k] : nullptr;
    return function < 8 ? kI[function][k] : nullptr;
}

// Keeps a menu index within the list for the kind of source: 7, the table, stays 7 for a current
// source but becomes 6 for a voltage source, and a negative index becomes DC.
int NormalisedFunction(bool isVoltage, int index) {
    if (index < 0) return 0;
    const int last = isVoltage ? 6 : 7;
    return std::min(index, last);
}

void CopyFieldsToCoefficients(SourceData& d, const std::string fields[8],
                              const bool fieldShown[8]) {
    // The count runs up to the last shown field with content, so blank fields before it are
    // included.
    unsigned n = 0;
    for (unsigned k = 0; k < 8; k++)
        if (fieldShown[k] && !IsNoContentString(fields[k])) n = k + 1;
    if (!d.coefficients.empty() && n <= d.Ncoeff) {
        // A PWL list can have more numbers than the eight fields show. With 12 in use and all
        // eight fields filled, the count stays 12 and only slots 0 to 7 are overwritten; other
        // functions shrink to n.
        if (d.functionType != kSrcPwl) d.Ncoeff = n;
    } else {
        d.SetCoeffSize(n);
    }
    for (unsigned k = 0; k < n; k++) d.SetCoeff(k, fields[k]);
}

// ---- PWL point table ------------------------------------------------------------------------

void PwlTable::Open() {
    // The slots own their strings, so each text is copied; keeping pointers would let later edits
    // change the saved state. The slot count and the count in use are saved separately because
    // they can differ.
    m_origMax = unsigned(m_d.coefficients.size());
    m_origCount = m_d.Ncoeff;
    m_orig.clear();
    for (const auto& slot : m_d.coefficients)
        m_orig.push_back(slot ? std::make_unique<std::string>(*slot) : nullptr);
}

// Points lie in pairs, two slots to a row: row 3, column 1 is slot 7. A cell without text reads as
// empty.
std::string PwlTable::Cell(int row, int column) const {
    const std::string* s = m_d.Coeff(unsigned(2 * row + column));
    return s ? *s : "";
}

// Typing past the end extends the list up to that cell. The result tells the caller whether the
// number of rows changed.
bool PwlTable::SetCell(int row, int column, const std::string& text) {
    const unsigned index = unsigned(2 * row + column);
    const int rowsBefore = Rows();
    if (index >= m_d.Ncoeff) m_d.SetCoeffSize(index + 1);
    m_d.SetCoeff(index, text);
    return Rows() != rowsBefore;
}

void PwlTable::InsertPoint(long row) {
    if (!CanInsert(row)) return;
    const unsigned at = unsigned(2 * row);
    const unsigned count = m_d.Ncoeff;
    m_d.SetCoeffSize(count + 2);
    auto& c = m_d.coefficients;
    // Runs from the top down so that no slot is overwritten before it has moved. With 4 in use and
    // row 1, slot 3 goes to 5 and slot 2 to 4, leaving slots 2 and 3 for the new point.
    for (unsigned i = count + 1; i >= at + 2 && i < c.size(); i--) c[i] = std::move(c[i - 2]);
    if (at < c.size()) c[at].reset();
    if (at + 1 < c.size()) c[at + 1].reset();
}

void PwlTable::DeletePoint(long row) {
    if (!CanDelete(row)) return;
    auto& c = m_d.coefficients;
    const unsigned at = unsigned(2 * row);
    const unsigned count = m_d.Ncoeff;
    // The row of an incomplete last point or the empty row: the last complete point goes.
    const unsigned first = std::min(at, count >= 2 ? ((count / 2) - 1) * 2 : 0u);
    // With 5 in use and row 2 chosen, the start is limited from 4 to 2: slots 2 and 3 go, the
    // single number in slot 4 moves to slot 2, and 3 remain in use.
    c[first].reset();
    c[first + 1].reset();
    for (unsigned i = first; i + 2 < c.size(); i++) c[i] = std::move(c[i + 2]);
    m_d.Ncoeff = count - 2;
}

bool PwlTable::Changed() const {
    if (m_d.Ncoeff != m_origCount) return true;
    for (unsigned i = 0; i < m_d.Ncoeff; i++) {
        const std::string* now = m_d.Coeff(i);
        // A slot without text counts as a change, even where the saved one was empty as well.
        if (!now) return true;
        const std::string was = i < m_orig.size() && m_orig[i] ? *m_orig[i] : "";
        if (*now != was) return true;
    }
    return false;
}

// Puts back both counts and the texts. It copies from the saved list instead of moving out of it,
// so it can be called again after further edits.
void PwlTable::Restore() {
    m_d.coefficients.clear();
    m_d.coefficients.resize(m_origMax);
    for (size_t i = 0; i < m_orig.size() && i < m_origMax; i++)
        if (m_orig[i]) m_d.coefficients[i] = std::make_unique<std::string>(*m_orig[i]);
    m_d.Ncoeff = m_origCount;
}

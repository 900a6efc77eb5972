// The logic of the independent source editor, its advanced editor and the PWL point table:
// the source description read into a function with its coefficients, AC and parasitic texts,
// and written back as Value, Value2 and SpiceLine in one fixed form.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sComp;

// Token readers of source descriptions.
// The position after the next token; the token in out (empty at the end of the text).
const char* GetNextToken(const char* text, std::string& out);
// Skips delimiters; reads a token beginning with '{' or one of "0123456789.+-".
bool GetNextNumericToken(const char*& cursor, std::string& out);
// The value after the word "dc", else the first token when it is numeric or a word that is
// neither a keyword of the description ("ac", "load") nor a named parameter, else empty.
std::string DCvalue(const char* text);
void ACvalue(const char* text, std::string& amp, std::string& phase);

// Function types.
enum { kSrcDC = 0, kSrcPulse, kSrcSine, kSrcExp, kSrcSffm, kSrcPwl, kSrcPwlFile, kSrcTable };

// The source data one edit works on. A coefficient slot may be empty (null).
class SourceData {
public:
    bool isVoltage = true;
    int functionType = kSrcDC;
    std::vector<std::unique_ptr<std::string>> coefficients;  // m_NcoeffMax slots
    unsigned Ncoeff = 0;
    std::string pwlFile, ACamp, ACphase, Rser, Cpar;
    bool activeLoad = false;
    bool valueVisible = false, value2Visible = false, spicelineVisible = false;
    bool makeFunctionVis = false, makeACvalueSVis = false, makeParasiticVis = false;

    // Grows the slot array (to at least 16) when needed, then sets the count.
    void SetCoeffSize(unsigned n);
    // The text of slot i when it is counted and holds one, else null.
    const std::string* Coeff(unsigned i) const;
    // Slot i (created when missing) takes the text.
    void SetCoeff(unsigned i, const std::string& text);
    void ParseCoefficients(const char* text);
    // Sets the coefficients and returns the function type from the description.
    int ParseFunction(const char* info);
};

// The editor of one source: open, edit, compose.
class SourceEdit {
public:
    SourceData d;
    std::string info;  // the description handed over

    // The description of a component: SpiceModel, Value, Value2, SpiceLine, SpiceLine2 joined
    // with blanks and cut at an in-line comment.
    static std::string Description(const sComp* comp);
    // Reads the description and takes the opening snapshot.
    void Open(const sComp* comp);
    // The source needs the advanced editor (a function, AC texts, Cpar or the load flag).
    bool NeedsAdvanced() const;
    bool Changed() const;
    std::string Heading(const sComp* comp) const;
    // The composed texts.
    std::string ComposeValue() const;
    std::string ComposeValue2() const;
    std::string ComposeSpiceLine() const;
    // OK: trims the texts; when changed, takes the snapshot, writes the attributes and
    // returns true; unchanged writes nothing.
    bool Apply(sComp* comp, const std::function<void()>& snapshot);

private:
    struct Snapshot {
        std::string ACamp, ACphase, Rser, Cpar, pwlFile;
        int functionType = 0;
        bool activeLoad = false, makeACvalueSVis = false, makeParasiticVis = false,
             makeFunctionVis = false;
        std::vector<std::string> coefficients;
    } m_orig;
};

// ---- Advanced editor ------------------------------------------------------------------------

// The function menu's items (7 for a voltage source, 8 for a current source).
std::vector<const char*> FunctionMenuItems(bool isVoltage);
// The label of coefficient field k (0 to 7) for a function; null hides the field.
const char* CoefficientLabel(bool isVoltage, int function, int k);
// The menu index in range (nothing selected: 0; beyond the last item: the last).
int NormalisedFunction(bool isVoltage, int index);
// OK of the advanced editor: the shown, non-empty fields into the coefficients (a PWL keeps
// points beyond the eight fields). fieldShown[k] / fields[k] are the eight fields.
void CopyFieldsToCoefficients(SourceData& d, const std::string fields[8],
                              const bool fieldShown[8]);

// ---- PWL point table ------------------------------------------------------------------------

class PwlTable {
public:
    explicit PwlTable(SourceData& d) : m_d(d) {}
    // Takes the snapshot.
    void Open();
    int Rows() const { return int(m_d.Ncoeff / 2 + 1); }
    std::string Cell(int row, int column) const;
    // Stores an edit; true when the number of rows changed.
    bool SetCell(int row, int column, const std::string& text);
    bool CanInsert(long row) const { return row >= 0 && m_d.Ncoeff >= 3; }
    bool CanDelete(long row) const { return row >= 0 && m_d.Ncoeff > 2; }
    void InsertPoint(long row);
    void DeletePoint(long row);
    // OK: whether anything changed since Open. Cancel: everything back as at Open.
    bool Changed() const;
    void Restore();

private:
    SourceData& m_d;
    unsigned m_origMax = 0, m_origCount = 0;
    std::vector<std::unique_ptr<std::string>> m_orig;
};

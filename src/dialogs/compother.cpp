/*
 * Holds the state and rules behind three component dialogs. The MOSFET part joins five attributes
 * into one statement, keeps statement and fields in step whichever of them is typed in, and on OK
 * splits the statement over two attributes. The generic part reads attributes into rows that
 * remember their original text and visibility, so that applying them writes differences only. Both
 * take the caller's snapshot just before their first write. The no-edit part only reads: it works
 * out a description, a part number and a jig path.
 */
#include "dialogs/compother.h"

#include "dialogs/simcmd.h"
#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/buses.h"
#include "schematic/netinfo.h"
#include "schematic/records.h"
#include "waveform/textsearch.h"

#include <strings.h>

#include <cctype>
#include <cstring>

// ---- Monolithic MOSFET ------------------------------------------------------------------------

const char* const Mos4Edit::kNames[16] = {"l",   "w",   "ad",  "as",   "pd",     "ps",
                                          "m",   "nrd", "nrs", "nrg",  "nrb",    "temp",
                                          "nqsmod", "icvds", "icvgs", "icvbs"};

// A match needs the start of the text or white space before it, and white space or the end after
// it. With the flag "off", "nmos off" matches, but "nmos offset=1" does not, because an 's'
// follows.
bool ParseOutFlag(const char* flag, const std::string& text) {
    const char* t = text.c_str();
    const char* at = stristr(t, flag);
    if (!at) return false;
    if (at != t && !isspace((unsigned char)at[-1])) return false;
    const char after = at[strlen(flag)];
    return !after || isspace((unsigned char)after);
}

void AddInstanceParameter(std::string& statement, const char* name, const std::string& value) {
    if (IsNoContentString(value)) return;
    statement += ' ';
    statement += name;
    statement += '=';
    statement += value;
}

void Mos4Edit::Open(const sComp* comp) {
    value.clear();
    const int32_t ids[] = {ATTR_SPICEMODEL, ATTR_VALUE, ATTR_VALUE2, ATTR_SPICELINE,
                           ATTR_SPICELINE2};
    for (size_t i = 0; i < 5; i++) {
        if (i) value += ' ';
        value += GetComponentAttributeValue(comp, ids[i]);
    }
    // Taken before any editing, so Changed() is false until the statement differs from this joined
    // text.
    origValue = value;
    StatementChanged(value);
}

// Open passes value itself as the argument, and the self-assignment leaves it intact. The typed
// text is kept in value, while parsing runs on what ProcessCmd returns.
void Mos4Edit::StatementChanged(const std::string& text) {
    value = text;
    const std::string cmd = ProcessCmd(value);
    size_t end = 0;
    while (end < cmd.size() && !IsFieldWhite(cmd[end])) end++;
    model = cmd.substr(0, end);
    for (int i = 0; i < 16; i++) {
        DString out;
        // A name missing from the statement clears its entry, so nothing from an earlier statement
        // lingers.
        params[i] = ParseOutNamedParamter(kNames[i], cmd.c_str(), out) ? out.str() : "";
    }
    off = ParseOutFlag("off", cmd);
}

// Only the first seven parameters come from the fields. The other nine and the off flag keep what
// StatementChanged last read, and so survive the rebuilding. For example, model NMOS with l of 2u,
// the rest blank and off set gives "NMOS l=2u off".
void Mos4Edit::FieldsChanged(const std::string& newModel, const std::string fields[7]) {
    model = newModel;
    for (int i = 0; i < 7; i++) params[i] = fields[i];
    value = model;
    for (int i = 0; i < 16; i++) AddInstanceParameter(value, kNames[i], params[i]);
    if (off) value += " off";
}

bool Mos4Edit::Apply(sComp* comp, const std::function<void()>& snapshot) const {
    if (!Changed()) return false;
    // The snapshot must come before the writes below, or it would hold the new values.
    if (snapshot) snapshot();
    // Blank all five first: the statement was joined from all of them, and only two are written
    // again, so old text in the other three would otherwise be joined in a second time.
    for (int32_t id : {ATTR_SPICEMODEL, ATTR_VALUE, ATTR_VALUE2, ATTR_SPICELINE, ATTR_SPICELINE2})
        SetComponentAttribute(comp, id, " ");
    const std::string cmd = ProcessCmd(value);
    size_t end = 0;
    while (end < cmd.size() && !IsFieldWhite(cmd[end])) end++;
    // Split at the first white space: "NMOS l=2u w=4u" puts "NMOS" in Value and "l=2u w=4u" in
    // Value2.
    SetComponentAttribute(comp, ATTR_VALUE, cmd.substr(0, end).c_str());
    SetComponentAttribute(comp, ATTR_VALUE2, TrimWhite(cmd.substr(end)).c_str());
    return true;
}

// ---- Generic component editor -------------------------------------------------------------

const char* GenericRowDescription(int row) {
    // The order matches the id list in GenericRows; change the two together.
    static const char* const kDesc[7] = {
        "This attribute determines the type of circuit element, e.g., R, C, or L.",
        "This is the instance name, i.e., the reference designator.",
        "This is the first attribute to appear on the netlist line.",
        "This is the second attribute to appear on the netlist line.",
        "This is the third attribute to appear on the netlist line.",
        "This is the fourth attribute to appear on the netlist line.",
        "This is the fifth attribute to appear on the netlist line."};
    return row >= 0 && row < 7 ? kDesc[row] : "";
}

std::vector<AttributeRow> GenericRows(const sComp* comp) {
    std::vector<AttributeRow> rows;
    const int32_t ids[7] = {ATTR_PREFIX,    ATTR_INSTNAME,  ATTR_SPICEMODEL, ATTR_VALUE,
                            ATTR_VALUE2,    ATTR_SPICELINE, ATTR_SPICELINE2};
    for (int32_t id : ids) {
        const char* name = AttributeNameByID(id);
        if (id < 0 || !name) continue;
        AttributeRow r;
        r.id = id;
        r.name = name;
        // Only the component's own attribute is read. A null pointer means it has none, which
        // hadValue keeps apart from an attribute that is present but empty.
        const char* own = GetAttributeStringByID(comp, id);
        r.hadValue = r.hasValue = own != nullptr;
        r.origValue = r.value = own ? own : "";
        r.origVisible = r.visible = AttributeIsVisible(comp, id);
        rows.push_back(std::move(r));
    }
    return rows;
}

// The first failing check decides the message, so "*a(b" is reported for its parentheses and not
// for its asterisk. Colons and curly braces are accepted in bus names; the other checks apply to
// bus names too.
NameProblem ProblemWithName(const std::string& name) {
    const bool bus = IsBusName(name.c_str());
    auto has = [&](char c) { return name.find(c) != std::string::npos; };
    if (has('(') || has(')'))
        return {"Parenthesis characters are not allowed in an instance name.",
                "Please use a different name."};
    if (name.empty())
        return {"An instance name can not be blank!", "Please enter a non-blank name."};
    if (name[0] == '*')
        return {"An instance name can not start with an asterisk.",
                "Please enter a different name."};
    if (has(' '))
        return {"The space character, ' ', is not allowed in an instance name.",
                "Please enter a name without an embedded space character."};
    if (has('\xA7'))
        return {"The chapter character, '\xA7', is not allowed in an instance name.",
                "Please don't get so clever."};
    if (!bus && has(':'))
        return {"The colon character, ':', is not allowed in an instance name unless it is a "
                "BUS'ed instance.",
                ""};
    if (!bus && has('}'))
        return {"The closing curly brace character, '}', is not allowed in an instance name "
                "unless it is a BUS'ed instance.",
                ""};
    if (!bus && has('{'))
        return {"The opening curly brace character, '{', is not allowed in an instance name "
                "unless it is a BUS'ed instance.",
                ""};
    return {};
}

// Also false when the component has no symbol, so ApplyGenericRows then leaves an emptied
// attribute in place.
bool NothingToInherit(const sComp* comp, int32_t id) {
    const sSymbol* sym = ComponentSymbol(comp);
    return sym && !GetAttributeStringByID(sym, id);
}

bool ApplyGenericRows(sComp* comp, const std::vector<AttributeRow>& rows,
                      const std::function<void()>& snapshot) {
    bool modified = false;
    // Called ahead of each write, but acts only the first time: one snapshot covers all rows, and
    // none is taken when nothing is written.
    auto before = [&] {
        if (modified) return;
        if (snapshot) snapshot();
        modified = true;
    };
    for (const AttributeRow& r : rows) {
        if (r.value != r.origValue) {
            if (!r.value.empty()) {
                before();
                SetComponentAttribute(comp, r.id, r.value.c_str());
            } else if (NothingToInherit(comp, r.id)) {
                before();
                RemoveAttributeStringByID(comp, r.id);
            }
        }
        // Handled after the value, so an attribute just created above can be found here and one
        // just removed is skipped.
        if (r.visible != r.origVisible) {
            if (sAttribute* a = GetAttributeByID(comp, r.id)) {
                before();
                // A justification of -1 hides the text; showing it again uses the default for this
                // attribute.
                a->window.justify = r.visible ? DefaultWindowJustification(comp, r.id) : -1;
            }
        }
    }
    return modified;
}

// ---- Components that may not be edited ------------------------------------------------------

bool isKXRM(char c) { return c && strchr("KXRM", toupper((unsigned char)c)); }

// Strips the whole run of leading K, X, R and M letters in either case: "KX1234" gives "1234",
// while a later K stays. Null, or a value made only of these letters, gives an empty string.
std::string ProductNumber(const char* value) {
    std::string p = value ? value : "";
    size_t k = 0;
    while (k < p.size() && isKXRM(p[k])) k++;
    return p.substr(k);
}

std::string JigPath(const std::string& documents, const std::string& product) {
    const std::string jigs = JoinPath(documents.c_str(), "examples/jigs", nullptr);
    return JoinPath(jigs.c_str(), product.c_str(), ".asc");
}

namespace {

// A query value percent-encoded: only the unreserved characters stay as they are.
std::string QueryEncoded(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative value would be invalid for isalnum and would index
    // outside kHex. A '+' (0x2B) becomes "%2B".
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string PartSearchURL(const std::string& host, const std::string& product) {
    std::string url = host.find("://") == std::string::npos ? "https://" + host : host;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + "/search/searchResults.do?siteSearch=Search&siteCriteria=" +
           QueryEncoded(product);
}

std::string ProcessEscapes(const char* text, bool oneLine) {
    std::string out;
    for (const char* p = text ? text : ""; *p; p++) {
        // The double backslash is tested first and consumed as a pair, so two backslashes followed
        // by n give one backslash and the letter n, not a line break. A backslash before another
        // character is copied as it is.
        if (p[0] == '\\' && p[1] == '\\') {
            out += '\\';
            p++;
        } else if (p[0] == '\\' && p[1] == 'n') {
            out += oneLine ? " " : "\r\n";
            p++;
        } else {
            out += *p;
        }
    }
    return out;
}

const char kNotEditableMessage[] = "This symbol has been programmed to be not editable.";

NoEditContents NoEditDialogContents(const sComp* comp, const std::string& schematicPath,
                                    const std::string& documents) {
    NoEditContents c;
    const sSymbol* sym = comp ? ComponentSymbol(comp) : nullptr;
    // The caller is to close the dialog; the other fields keep their defaults.
    if (!sym) {
        c.closeAtOnce = true;
        return c;
    }
    if (!IsNativeCorvena(comp)) {
        c.setDescription = true;
        c.description = kNotEditableMessage;
        return c;
    }
    if (const char* d = GetAttributeStringByID(sym, ATTR_DESCRIPTION); d && *d) {
        c.setDescription = true;
        c.description = strchr(d, '\\') ? ProcessEscapes(d, false) : d;
    }
    // The number comes from the symbol's value, not from the component's, which may have been
    // changed on the sheet.
    c.product = ProductNumber(GetAttributeStringByID(sym, ATTR_VALUE));
    c.jig = JigPath(documents, c.product);
    c.jigShown = FileExists(c.jig.c_str());
    // The button is shown but disabled when the sheet being edited is the jig itself; case is
    // ignored in comparing the paths.
    c.jigEnabled = c.jigShown && strcasecmp(schematicPath.c_str(), c.jig.c_str()) != 0;
    c.webShown = true;
    return c;
}

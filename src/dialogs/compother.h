// The logic of the monolithic MOSFET editor, the generic component editor and the dialog of
// components that may not be edited.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct sComp;
struct sSymbol;

// ---- Monolithic MOSFET ------------------------------------------------------------------------

// The flag stands as a word at its first occurrence (case ignored).
bool ParseOutFlag(const char* flag, const std::string& text);
void AddInstanceParameter(std::string& statement, const char* name, const std::string& value);

class Mos4Edit {
public:
    // The sixteen parameter names in statement order; the first seven have fields.
    static const char* const kNames[16];
    std::string value, origValue, model;
    std::string params[16];
    bool off = false;

    void Open(const sComp* comp);
    // The statement typed: the model, parameters and flag read out of it.
    void StatementChanged(const std::string& text);
    // A field typed: the statement composed again.
    void FieldsChanged(const std::string& newModel, const std::string fields[7]);
    bool Changed() const { return value != origValue; }
    // OK: when changed, snapshot and write Value (model) and Value2 (the rest).
    bool Apply(sComp* comp, const std::function<void()>& snapshot) const;
};

// ---- Generic component editor -------------------------------------------------------------

struct AttributeRow {
    int32_t id = 0;
    std::string name;
    bool hadValue = false, hasValue = false;
    std::string origValue, value;
    bool origVisible = false, visible = false;
};

// The description of a row (0 to 6), "" for others.
const char* GenericRowDescription(int row);
// The seven attributes of the netlist line (those the attribute table defines).
std::vector<AttributeRow> GenericRows(const sComp* comp);
// The problem with an edited instance name: empty message when none.
struct NameProblem {
    std::string message, info;
};
NameProblem ProblemWithName(const std::string& name);
bool NothingToInherit(const sComp* comp, int32_t id);
// OK: the changed values and visibilities written (one snapshot before the first write);
// true when anything was written.
bool ApplyGenericRows(sComp* comp, const std::vector<AttributeRow>& rows,
                      const std::function<void()>& snapshot);

// ---- Components that may not be edited ------------------------------------------------------

bool isKXRM(char c);
// The Value without the maker's leading prefix letters.
std::string ProductNumber(const char* value);
// examples/jigs/<product>.asc below the user's document folder.
std::string JigPath(const std::string& documents, const std::string& product);
// The part-search address on the maker's site (host without scheme or with it).
std::string PartSearchURL(const std::string& host, const std::string& product);
// The description text: escapes processed ("\\" one backslash, "\n" a line break).
std::string ProcessEscapes(const char* text, bool oneLine);

// What the no-edit dialog shows for a component, from the component, the path of the sheet
// being edited and the user's document folder.
struct NoEditContents {
    bool closeAtOnce = false;     // no component, or one without a symbol
    bool setDescription = false;  // false: the description field stays as it is
    std::string description;
    bool jigShown = false, jigEnabled = false, webShown = false;
    std::string product, jig;  // the part number without its prefix, the test-jig schematic
};
NoEditContents NoEditDialogContents(const sComp* comp, const std::string& schematicPath,
                                    const std::string& documents);
// The text of the dialog for a part that is not one of the maker's own.
extern const char kNotEditableMessage[];

/*
 * Finds a file's extension and maps it to a document type name. A null, unknown or absent
 * extension falls back to "CIRdocument", so the lookup never returns null.
 */
#include "documents/doctypes.h"

#include <cctype>
#include <cstring>
#include <strings.h>

const char* typeForExt(const char* ext) {
    static const struct {
        const char* ext;
        const char* type;
    } kTypes[] = {
        {"asc", "ASCdocument"}, {"sch", "ASCdocument"},  {"asy", "ASYdocument"},
        {"sym", "ASYdocument"}, {"raw", "RAWdocument"},  {"fft", "RAWdocument"},
        {"imp", "RAWdocument"}, {"res", "RESdocument"},  {"cap", "CAPdocument"},
        {"ind", "INDdocument"}, {"bead", "INDdocument"}, {"bjt", "BJTdocument"},
        {"dio", "DIOdocument"}, {"mos", "MOSdocument"},  {"jft", "JFTdocument"},
        {"log", "LOGdocument"}, {"bom", "LOGdocument"},  {"eff", "LOGdocument"},
    };
    if (!ext) return "CIRdocument";
    for (const auto& t : kTypes)
        if (strcasecmp(ext, t.ext) == 0) return t.type;
    return "CIRdocument";
}

std::string CorvenaFileTypeFromName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t n = name.size();
    if (n == 0) return "";
    // From the end down to index 1, at most 14 characters; index 0 only when reached.
    size_t i = n - 1;
    int examined = 0;
    bool found = false;
    while (i >= 1 && examined < 14) {
        examined++;
        if (name[i] == '.') {
            found = true;
            break;
        }
        i--;
    }
    // Reached for short names whose only dot comes first: ".asc" examines three characters,
    // arrives at index 0 and yields "asc".
    if (!found && i == 0 && examined < 14 && name[0] == '.') found = true;
    if (!found) return "";
    // A name that ends in its dot gives an empty extension, the same result as no dot at all.
    std::string ext = name.substr(i + 1);
    for (char& c : ext) c = char(tolower((unsigned char)c));
    return ext;
}

const char* TypeForPathSuffix(const std::string& path) {
    // Searches the whole path, folders included: "/a.b/c" looks up "b/c", which matches no entry
    // and gets the default type.
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return "CIRdocument";
    return typeForExt(path.c_str() + dot + 1);
}

// The merge of a released text model database into the user's own.
#include "app/libupdate.h"

#include "app/cmpdb/compserv.h"

#include "foundation/dstring.h"
#include "foundation/miscutil.h"
#include "foundation/missinglink.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// One physical line without its line end, tabs as blanks and no blanks around '='; null at the
// end. Empty lines and comment lines ('*' or ';' first) are skipped.
bool ReadPhysicalLine(FILE* f, std::string* out) {
    for (;;) {
        std::string line;
        int c;
        // Tells an empty line from the end of the file, and lets a last line without a line feed
        // still be returned.
        bool any = false;
        while ((c = fgetc(f)) != EOF) {
            any = true;
            if (c == '\n') break;
            if (c == '\r') continue;
            line += c == '\t' ? ' ' : char(c);
        }
        if (!any) return false;
        std::string cleaned;
        for (size_t i = 0; i < line.size(); i++) {
            if (line[i] == ' ') {
                size_t j = i;
                while (j < line.size() && line[j] == ' ') j++;
                // A run of blanks is dropped when '=' follows it or was the last character kept,
                // so "IS = 1e-14" becomes "IS=1e-14". Other blanks are kept, leading ones
                // included.
                if ((j < line.size() && line[j] == '=') ||
                    (!cleaned.empty() && cleaned.back() == '=')) {
                    i = j - 1;
                    continue;
                }
            }
            cleaned += line[i];
        }
        size_t first = cleaned.find_first_not_of(' ');
        // Skipping comment lines here means that one standing between a .model line and its '+'
        // line does not break the continuation.
        if (first == std::string::npos || cleaned[first] == '*' || cleaned[first] == ';') continue;
        *out = cleaned;
        return true;
    }
}

// Returns the text after a leading '+', or null when the line is no continuation. The pointer goes
// into the caller's string and is valid only until that string changes.
const char* Continuation(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos || text[first] != '+') return nullptr;
    return text.c_str() + first + 1;
}

// Every logical .model line of the file; false when it cannot be read.
bool ReadModels(const char* path, std::vector<std::string>* models) {
    FILE* f = path && path[0] ? fopen(path, "rb") : nullptr;
    if (!f) return false;
    std::string look;
    // One line is read ahead, because a logical line is known to be complete only when the next
    // physical line does not start with '+'.
    bool haveLook = ReadPhysicalLine(f, &look);
    while (haveLook) {
        DString result;
        result.Set(look.c_str());
        haveLook = ReadPhysicalLine(f, &look);
        while (haveLook && Continuation(look)) {
            // An inline comment has to go before more text is joined on, or the continuation would
            // end up inside the comment.
            result.TruncatInLineSPICEcomments();
            const char* rest = Continuation(look);
            // Keeps the joined words apart: "IS=1e-14" followed by "+BF=100" gives "IS=1e-14
            // BF=100".
            if (!isspace(static_cast<unsigned char>(rest[0]))) result.Cat(' ');
            result.Cat(rest);
            haveLook = ReadPhysicalLine(f, &look);
        }
        result.ConditionSPICEwhiteSpace();
        // Only .model lines are collected, so other cards and comments do not reach a merged file.
        if (ciprefix(".model", result.str())) models->push_back(result.str());
    }
    fclose(f);
    return true;
}

std::string ModelName(const std::string& line) {
    const char* p = line.c_str();
    // The first field is the .model word itself; reading it moves p on to the name.
    GetField(&p);
    return GetField(&p);
}

// The helper takes source before destination, the reverse of the order here, and only a result of
// 1 counts as success.
bool CopyRelease(const char* out, const char* release) {
    return CopyCreatingDirectories(release, out) == 1;
}

// Returns 1 on success and 0 on failure. A user file with A, B, A and a release with B, C give the
// user's first A, the release's B, then C: user order first, new release names appended.
int MergeModels(const char* out, const char* release, const char* user) {
    if (!out || !out[0] || !release || !release[0]) return 0;
    if (!user || !user[0] || !FileExists(user)) return CopyRelease(out, release) ? 1 : 0;
    // Unlike a program that stops when the backup fails, the merge is refused and the user's
    // database stays as it is.
    if (!BackupBeforeMerge(user)) return 0;
    std::vector<std::string> mine, theirs;
    if (!ReadModels(user, &mine)) return CopyRelease(out, release) ? 1 : 0;
    // The first model of every name is kept.
    std::vector<std::string> unique;
    // Runs parallel to unique: names[i] is the name of unique[i], so both must grow together.
    std::vector<std::string> names;
    for (const std::string& m : mine) {
        std::string name = ModelName(m);
        bool seen = false;
        for (const std::string& n : names) seen = seen || cieq(n.c_str(), name.c_str());
        if (!seen) {
            unique.push_back(m);
            names.push_back(name);
        }
    }
    // Both inputs are in memory before the output is opened, so an unreadable release leaves the
    // output untouched.
    if (!ReadModels(release, &theirs)) return 0;
    for (const std::string& m : theirs) {
        std::string name = ModelName(m);
        size_t i = 0;
        while (i < names.size() && !cieq(names[i].c_str(), name.c_str())) i++;
        if (i < names.size()) {
            // On a shared name the release's text replaces the user's, in the user's position.
            unique[i] = m;
        } else {
            unique.push_back(m);
            // Recording the new name makes a later duplicate within the release replace this entry
            // instead of adding a second.
            names.push_back(name);
        }
    }
    FILE* f = fopen(out, "w");
    if (!f) {
        // The output may exist without write permission; giving the owner write access allows one
        // more try.
        chmod(out, 0644);
        f = fopen(out, "w");
    }
    if (!f) return 0;
    time_t now = time(nullptr);
    struct tm parts;
    localtime_r(&now, &parts);
    fprintf(f, "* Copyright (c) 2000-%d the Corvena developers. All rights reserved.\n*\n",
            parts.tm_year + 1900);
    for (const std::string& m : unique) fprintf(f, "%s\n", m.c_str());
    // Buffered text may reach the disk only at the close, so its result decides whether the merge
    // succeeded.
    return fclose(f) == 0 ? 1 : 0;
}

}  // namespace

// The four kinds can share one merge because it compares model names only and does not look at the
// device type.
int MergeBJTdataBaseFiles(const char* out, const char* release, const char* user) {
    return MergeModels(out, release, user);
}
int MergeDiodeDataBaseFiles(const char* out, const char* release, const char* user) {
    return MergeModels(out, release, user);
}
int MergeJEFTdataBaseFiles(const char* out, const char* release, const char* user) {
    return MergeModels(out, release, user);
}
int MergeMosfetDataBaseFiles(const char* out, const char* release, const char* user) {
    return MergeModels(out, release, user);
}

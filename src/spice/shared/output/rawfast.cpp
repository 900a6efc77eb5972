// Conversion of a binary real raw file into the fast-access layout.
#include "spice/shared/output/rawfast.h"

#include "foundation/numlocale.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// One header line without its line feed; false at the end of the file. Lines longer than
// the limit are refused (a raw header line is a name or a short field).
bool ReadLine(FILE* f, std::string* line) {
    line->clear();
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') return true;
        line->push_back(char(c));
        if (line->size() > 65536) return false;
    }
    return !line->empty();
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool HasWord(const std::string& flags, const char* word) {
    size_t at = 0;
    const size_t n = std::strlen(word);
    while ((at = flags.find(word, at)) != std::string::npos) {
        const bool left = at == 0 || flags[at - 1] == ' ';
        const bool right = at + n == flags.size() || flags[at + n] == ' ';
        if (left && right) return true;
        at += n;
    }
    return false;
}

}  // namespace

bool ConvertRawToFastAccess(const char* source, const char* target, std::string* error) {
    if (!source || !target) return Fail(error, "no file name");
    File in(std::fopen(source, "rb"));
    if (!in) return Fail(error, std::string("cannot open ") + source);

    std::string line, title, date, plotName, flags, command;
    std::vector<std::string> extra, backAnno, variables;
    long nVars = -1, nPoints = -1;
    double offset = 0.0;
    bool binary = false;
    while (ReadLine(in.get(), &line)) {
        if (StartsWith(line, "Title: ")) {
            title = line.substr(7);
        } else if (StartsWith(line, "Date: ")) {
            date = line.substr(6);
        } else if (StartsWith(line, "Plotname: ")) {
            plotName = line.substr(10);
        } else if (StartsWith(line, "Flags:")) {
            flags = line.substr(6);
        } else if (StartsWith(line, "No. Variables: ")) {
            nVars = std::strtol(line.c_str() + 15, nullptr, 10);
        } else if (StartsWith(line, "No. Points: ")) {
            nPoints = std::strtol(line.c_str() + 12, nullptr, 10);
        } else if (StartsWith(line, "Offset: ")) {
            offset = StrtodC(line.c_str() + 8, nullptr);
        } else if (StartsWith(line, "Command: ")) {
            command = line.substr(9);
        } else if (StartsWith(line, "Backannotation: ")) {
            backAnno.push_back(line.substr(16));
        } else if (line == "Variables:") {
            continue;
        } else if (!line.empty() && line[0] == '\t') {
            variables.push_back(line);
        } else if (line == "Binary:") {
            binary = true;
            break;
        } else if (line == "Values:") {
            return Fail(error, "a text raw file is not converted");
        } else {
            extra.push_back(line);
        }
    }
    if (!binary) return Fail(error, "no data section");
    if (HasWord(flags, "complex") || !HasWord(flags, "real"))
        return Fail(error, "a complex raw file is not converted");
    if (nVars < 1 || nPoints < 0 || size_t(nVars) != variables.size())
        return Fail(error, "malformed raw header");

    const bool dbl = HasWord(flags, "double");
    const size_t w = dbl ? 8 : 4;
    const size_t N = size_t(nVars), P = size_t(nPoints);
    const size_t R = 8 + w * (N - 1);
    if (P > 0 && R > SIZE_MAX / P) return Fail(error, "raw file too large");
    std::vector<unsigned char> data(P * R);
    if (P && std::fread(data.data(), R, P, in.get()) != P)
        return Fail(error, "the data are shorter than the point count");
    in.reset();

    File out(std::fopen(target, "wb"));
    if (!out) return Fail(error, std::string("cannot create ") + target);
    FILE* f = out.get();
    {
        ScopedCNumericLocale c;
        std::fprintf(f, "Title: %s\n", title.c_str());
        std::fprintf(f, "Date: %s\n", date.c_str());
        std::fprintf(f, "Plotname: %s\n", plotName.c_str());
        std::fputs("Flags:", f);
        for (const char* word :
             {"real", "forward", "reverse", "linear", "log", "double", "stepped", "nocompression"})
            if (HasWord(flags, word)) std::fprintf(f, " %s", word);
        std::fputs(" fastaccess\n", f);
        std::fprintf(f, "No. Variables: %ld\n", nVars);
        std::fprintf(f, "No. Points: %12ld\nOffset: %25.16e\n", nPoints, 0.0);
        for (const std::string& e : extra) std::fprintf(f, "%s\n", e.c_str());
        if (!command.empty()) std::fprintf(f, "Command: %s\n", command.c_str());
        for (const std::string& b : backAnno) std::fprintf(f, "Backannotation: %s\n", b.c_str());
        std::fputs("Variables:\n", f);
        for (const std::string& v : variables) std::fprintf(f, "%s\n", v.c_str());
        std::fputs("Binary:\n", f);
    }
    bool ok = true;
    for (size_t p = 0; p < P && ok; p++) {
        double t;
        std::memcpy(&t, data.data() + p * R, 8);
        t = t < 0.0 ? -(-t + offset) : t + offset;
        ok = std::fwrite(&t, 8, 1, f) == 1;
    }
    for (size_t j = 1; j < N && ok; j++)
        for (size_t p = 0; p < P && ok; p++)
            ok = std::fwrite(data.data() + p * R + 8 + (j - 1) * w, w, 1, f) == 1;
    if (!ok || std::fflush(f) != 0) return Fail(error, std::string("cannot write ") + target);
    return true;
}

// Fuzz target: the schematic and symbol readers, text and binary, and the netlister. The first
// byte picks the reader (0 sheet, 1 symbol, 2 binary sheet, 3 binary symbol); the rest is the
// file. Sheets are opened as the schematic document opens them (connectivity included), written
// again and netlisted. A sheet may bring files of its own folder: each line "--- name.asy" or
// "--- name.asc" starts one (name: up to 16 letters, digits or '_'), so the sheet's own symbols,
// its block symbols and their sub-sheets are resolved and read before the library's.
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "documents/schdocfile.h"
#include "fuzz_files.h"
#include "schematic/ascfile.h"
#include "schematic/asyfile.h"
#include "schematic/attrdefs.h"
#include "schematic/binsym.h"
#include "schematic/messages.h"
#include "schematic/netlist.h"
#include "schematic/records.h"
#include "schematic/symlib.h"
#include "testpaths.h"

namespace {

struct File {
    std::string name;
    std::string bytes;
};

// The main file (up to the first "--- " line) and the files that follow it.
std::vector<File> Split(const std::string& input, const char* mainName) {
    std::vector<File> files{{mainName, ""}};
    size_t at = 0;
    for (;;) {
        const size_t mark = input.find("\n--- ", at);
        files.back().bytes.append(input, at, mark == std::string::npos ? std::string::npos : mark + 1 - at);
        if (mark == std::string::npos) break;
        const size_t eol = input.find('\n', mark + 5);
        const std::string header = input.substr(mark + 5, eol == std::string::npos ? std::string::npos : eol - mark - 5);
        at = eol == std::string::npos ? input.size() : eol + 1;
        const size_t dot = header.rfind('.');
        const std::string stem = header.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : header.substr(dot);
        bool ok = !stem.empty() && stem.size() <= 16 && (ext == ".asy" || ext == ".asc");
        for (char c : stem) ok = ok && (std::isalnum((unsigned char)c) || c == '_');
        // A file of a name that is not allowed is read and dropped.
        files.push_back({ok && stem != "top" ? stem + ext : "", ""});
    }
    return files;
}

// The sheet's folder, emptied.
const std::string& SheetFolder() {
    static const std::string folder = fuzz::Folder() + "/sheet";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directory(folder, ignored);
    return folder;
}

void NetlistSheet(sSchematic* sch, const std::string& dir) {
    char* text = nullptr;
    size_t length = 0;
    if (FILE* out = open_memstream(&text, &length)) {
        (void)WriteSpiceNetlist(dir.c_str(), out, sch);
        std::fclose(out);
    }
    std::free(text);
    DestroyDynamicLinkLibs();
}

void OpenSheet(const std::string& input, const char* mainName) {
    const std::string& dir = SheetFolder();
    std::string path;
    for (const File& f : Split(input, mainName)) {
        if (f.name.empty()) continue;
        const std::string p = dir + "/" + f.name;
        if (FILE* out = std::fopen(p.c_str(), "wb")) {
            std::fwrite(f.bytes.data(), 1, f.bytes.size(), out);
            std::fclose(out);
        }
        // A symbol read for an earlier input under the same path is read again.
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".asy") == 0)
            (void)LoadSymbol(p.c_str(), true);
        if (f.name == mainName) path = p;
    }
    std::string error;
    if (sSchematic* sch = ReadSchematicDocument(path, &error)) {
        (void)SchematicFileBytes(sch);
        NetlistSheet(sch, dir);
        DestroySchematic(sch, true);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        InitSchematicAttributes();
        SetMessageHandler([](const char*) {});
        SetSymbolLibraryRoot((std::string(testpaths::SourceDir()) + "/lib/sym").c_str());
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    const int kind = data[0] % 4;
    data++;
    size--;
    const std::string input(reinterpret_cast<const char*>(data), size);
    switch (kind) {
        case 0:
            OpenSheet(input, "top.asc");
            break;
        case 1: {
            const std::string path = fuzz::WriteInput("f.asy", data, size);
            if (FILE* f = std::fopen(path.c_str(), "rb")) {
                sSymbol sym{};
                ReadSymbol(f, &sym, false);
                std::fclose(f);
                DestroyOneSymbol(&sym);
            }
            break;
        }
        case 2:
            OpenSheet(input, "top.sch");
            break;
        default: {
            sSymbol sym{};
            ReadBinarySymbolImage(data, size, &sym);
            DestroyOneSymbol(&sym);
            break;
        }
    }
    return 0;
}

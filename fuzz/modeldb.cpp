// Fuzz target: a text model database (standard.bjt, .dio, .jft, .mos) through the logical-line
// reader and the whole-file readers of the four kinds: every record looked up by its name, the
// duplicates deleted, and the file merged with the shipped database of the kind both ways (the
// file as the user's database under a release, and as a release over the shipped one), the
// merged file read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmpdb/modeldb.h"
#include "fuzz_files.h"
#include "testpaths.h"

namespace {

template <class Rec>
void Free(Rec** records, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) delete records[i];
    std::free(records);
}

template <class Rec>
void ReadKind(int (*read)(const char*, Rec**&, uint32_t&, uint32_t&),
              int (*lookup)(const char*, Rec* const*), void (*dedupe)(Rec**, uint32_t&),
              int (*merge)(const char*, const char*, const char*), const std::string& path,
              const char* shipped) {
    Rec** records = nullptr;
    uint32_t count = 0, capacity = 0;
    if (read(path.c_str(), records, count, capacity) && records) {
        for (uint32_t i = 0; i < count && i < 64; i++) (void)lookup(records[i]->name, records);
        dedupe(records, count);
    }
    Free(records, count);

    const std::string shippedPath = std::string(testpaths::SourceDir()) + "/lib/cmp/" + shipped;
    const std::string out = fuzz::Folder() + "/merged.txt";
    auto readBack = [&] {
        Rec** merged = nullptr;
        uint32_t n = 0, room = 0;
        (void)read(out.c_str(), merged, n, room);
        Free(merged, n);
    };
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    // The user's database is backed up beside itself, so it is a copy in the folder.
    const std::string user = fuzz::WriteInput(
        "user.txt", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (merge(out.c_str(), shippedPath.c_str(), user.c_str())) readBack();
    std::string shippedBytes;
    if (FILE* f = std::fopen(shippedPath.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) shippedBytes.append(buffer, n);
        std::fclose(f);
    }
    const std::string shippedUser = fuzz::WriteInput(
        "user.txt", reinterpret_cast<const uint8_t*>(shippedBytes.data()), shippedBytes.size());
    if (merge(out.c_str(), path.c_str(), shippedUser.c_str())) readBack();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput("f.txt", data, size);
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        for (int lines = 0; lines < 4096; lines++) {
            const char* line = GetSpiceLine(f);
            if (!line) break;
            (void)IsContinuation(line);
            (void)TypeFromModel(line);
        }
        std::fclose(f);
        GetSpiceLine(nullptr);
    }
    ReadKind<CBjtRec>(ReadBJTdataBaseFile, lookupBjtIndex, DeleteDuplicateBJTs,
                      MergeBJTdataBaseFiles, path, "standard.bjt");
    ReadKind<CDiodeRec>(ReadDiodeDataBaseFile, lookupDiodeIndex, DeleteDuplicateDiodes,
                        MergeDiodeDataBaseFiles, path, "standard.dio");
    ReadKind<CJfetRec>(ReadJFETdataBaseFile, lookupJfetIndex, DeleteDuplicateJfets,
                       MergeJEFTdataBaseFiles, path, "standard.jft");
    ReadKind<CMosfetRec>(ReadMosfetDataBaseFile, lookupMosfetIndex, DeleteDuplicateMOSFETs,
                         MergeMosfetDataBaseFiles, path, "standard.mos");
    return 0;
}

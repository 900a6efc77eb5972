// Fuzz target: a binary component database through the list document's table, as each of the
// three kinds: decoded, encoded again and decoded back to the same records, sorted and made
// unique, copied and pasted. Then the same bytes as a database file: read whole, and merged
// with the shipped database of the kind both ways (the file as the user's database under a
// release, and as a release over the user's shipped one), the merged file read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cmpdb/compdb.h"
#include "cmpdb/compserv.h"
#include "dialogs/dblist.h"
#include "fuzz_files.h"
#include "testpaths.h"

namespace {

template <class Rec>
void ReadWhole(Rec* (*read)(const char*, uint32_t&, std::string*), void (*release)(Rec*, uint32_t),
               const std::string& path) {
    uint32_t count = 0;
    std::string why;
    if (Rec* records = read(path.c_str(), count, &why)) release(records, count);
}

template <class Rec>
void MergeBothWays(int (*merge)(const char*, const char*, const char*),
                   Rec* (*read)(const char*, uint32_t&, std::string*),
                   void (*release)(Rec*, uint32_t), const uint8_t* data, size_t size,
                   const char* shipped) {
    const std::string shippedPath = std::string(testpaths::SourceDir()) + "/lib/cmp/" + shipped;
    const std::string out = fuzz::Folder() + "/merged.db";
    // The user's database is backed up beside itself, so it is a copy in the folder.
    const std::string user = fuzz::WriteInput("user.db", data, size);
    if (merge(out.c_str(), shippedPath.c_str(), user.c_str())) ReadWhole(read, release, out);
    std::string bytes;
    if (FILE* f = std::fopen(shippedPath.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    const std::string shippedUser = fuzz::WriteInput(
        "user.db", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const std::string release2 = fuzz::WriteInput("release.db", data, size);
    if (merge(out.c_str(), release2.c_str(), shippedUser.c_str())) ReadWhole(read, release, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (DbKind kind : {DbKind::Capacitor, DbKind::Inductor, DbKind::Resistor}) {
        DbTable table(kind);
        std::string why;
        if (!table.Read(data, size, &why)) {
            if (why.empty()) abort();  // a refused file always says why
            continue;
        }
        const std::vector<uint8_t> again = table.Write();
        DbTable back(kind);
        if (table.Count() && !back.Read(again.data(), again.size(), &why)) abort();
        std::set<size_t> all;
        for (size_t r = 0; r < table.Count(); r++) all.insert(r);
        const std::string text = table.Copy(all);
        table.SortAndUnique();
        table.ClickColumn(0);
        if (table.IsValidPaste(text)) table.Paste(text, {0});
    }

    const std::string path = fuzz::WriteInput("f.db", data, size);
    ReadWhole(ReadCAPdataBaseFile, FreeCaps, path);
    ReadWhole(ReadINDdataBaseFile, FreeInds, path);
    ReadWhole(ReadRESdataBaseFile, FreeRess, path);
    MergeBothWays(MergeCAPdataBaseFiles, ReadCAPdataBaseFile, FreeCaps, data, size, "standard.cap");
    MergeBothWays(MergeINDdataBaseFiles, ReadINDdataBaseFile, FreeInds, data, size, "standard.ind");
    MergeBothWays(MergeRESdataBaseFiles, ReadRESdataBaseFile, FreeRess, data, size, "standard.res");
    return 0;
}

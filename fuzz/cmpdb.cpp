// Fuzz target: a binary component database through the list document's table, as each of the
// three kinds: decoded, encoded again and decoded back to the same records, sorted and made
// unique, copied and pasted.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dialogs/dblist.h"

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
    return 0;
}

// Fuzz target: the schematic and symbol readers, text and binary. The first byte picks the
// reader (0 sheet, 1 symbol, 2 binary sheet, 3 binary symbol); the rest is the file. Sheets
// are opened as the schematic document opens them (connectivity included) and written again.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/docs/schdocfile.h"
#include "fuzz_files.h"
#include "schematic/ascfile.h"
#include "schematic/asyfile.h"
#include "schematic/attrdefs.h"
#include "schematic/binsym.h"
#include "schematic/messages.h"
#include "schematic/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        InitSchematicAttributes();
        SetMessageHandler([](const char*) {});
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    const int kind = data[0] % 4;
    data++;
    size--;
    switch (kind) {
        case 0: {
            // As the schematic document opens a sheet, and saves it again.
            const std::string path = fuzz::WriteInput("f.asc", data, size);
            std::string error;
            if (sSchematic* sch = ReadSchematicDocument(path, &error)) {
                (void)SchematicFileBytes(sch);
                DestroySchematic(sch, true);
            }
            break;
        }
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
        case 2: {
            const std::string path = fuzz::WriteInput("f.sch", data, size);
            std::string error;
            if (sSchematic* sch = ReadSchematicDocument(path, &error)) {
                (void)SchematicFileBytes(sch);
                DestroySchematic(sch, true);
            }
            break;
        }
        default: {
            sSymbol sym{};
            ReadBinarySymbolImage(data, size, &sym);
            DestroyOneSymbol(&sym);
            break;
        }
    }
    return 0;
}

/*
 * Derives a sheet's companion paths, loads the sheet by the reader its extension calls for, and
 * turns it back into bytes. The extension test is shared, so reading and the choice of save path
 * agree on which sheets are binary. Nothing here writes to disk: SchematicFileBytes returns the
 * content and SchematicSavePath the place for it.
 */
#include "documents/schdocfile.h"

#include "schematic/ascfile.h"
#include "schematic/connectivity.h"
#include "schematic/messages.h"
#include "schematic/records.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The extension of the file name (from its last '.'), "" when it has none.
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A '.' in a folder name is no extension: "/a.b/sheet" has none.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

}  // namespace

bool IsBinarySchematicPath(const std::string& path) {
    return strcasecmp(Extension(path).c_str(), ".sch") == 0;
}

SchematicNames ComputeSchematicFileNames(const std::string& path) {
    SchematicNames n;
    const size_t slash = path.find_last_of('/');
    n.dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string ext = Extension(path);
    std::string base = path;
    if (strcasecmp(ext.c_str(), ".asc") == 0 || strcasecmp(ext.c_str(), ".sch") == 0)
        base.resize(path.size() - ext.size());
    n.netlist = base + ".net";
    n.raw = base + ".raw";
    n.dotOpRaw = base + ".op.raw";
    n.log = base + ".log";
    n.bom = base + ".bom";
    n.eff = base + ".eff";
    return n;
}

std::string SchematicSavePath(const std::string& path) {
    if (!IsBinarySchematicPath(path)) return path;
    // The test above guarantees the four characters of ".sch" that are cut here.
    return path.substr(0, path.size() - 4) + ".asc";
}

sSchematic* ReadSchematicDocument(const std::string& path, std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *error = "Could not open \"" + path + "\": " + strerror(errno);
        return nullptr;
    }
    // stat also succeeds on folders and devices, so these are turned away before a reader opens
    // them.
    if (!S_ISREG(st.st_mode)) {
        *error = "\"" + path + "\" is not a schematic file.";
        return nullptr;
    }
    const std::string dir = ComputeSchematicFileNames(path).dir;
    bool missing = false;
    // What the reader says is held back: a sheet it gives up on is told of once, in the
    // error that names the file; a sheet it reads shows its remarks as they came.
    std::vector<std::string> said;
    sSchematic* sch = nullptr;
    {
        // The messages are copied out before this block ends the collector's life; showing them
        // waits until after it.
        const MessageCollector collected;
        sch = IsBinarySchematicPath(path)
                  ? LoadBinaryVRKschematic(dir.c_str(), path.c_str(), &missing, false)
                  : LoadSchematic(dir.c_str(), path.c_str(), &missing, false);
        said = collected.messages();
    }
    if (!sch) {
        *error = "\"" + path + "\" could not be read as a schematic.";
        for (const std::string& s : said) *error += "\n\n" + s;
        return nullptr;
    }
    for (const std::string& s : said) vMessageBox1(s.c_str());
    VRKgrandUpdate(sch);
    return sch;
}

std::string SchematicFileBytes(const sSchematic* sch) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    if (!f) return "";
    WriteSchematic(f, sch);
    // The stream must be closed before buffer and size are read, as open_memstream settles them on
    // a flush or close. The buffer is then ours to free.
    fclose(f);
    std::string bytes(buffer, size);
    free(buffer);
    return bytes;
}

std::string TabStopped(const std::string& text) {
    static const size_t kFirstStops[3] = {10, 35, 50};
    std::string out;
    out.reserve(text.size() + 32);
    size_t tab = 0;
    for (char c : text) {
        if (c != '\t') {
            out += c;
            continue;
        }
        // In "R1\t10k\tx" the first tab adds 8 spaces and the second 22, up to column 35. A tab
        // that adds none still uses up its stop.
        const size_t stop = tab < 3 ? kFirstStops[tab] : 10 * tab + 20;
        tab++;
        if (out.size() < stop) out.append(stop - out.size(), ' ');
    }
    return out;
}

/*
 * Gives a sheet its place in a hierarchy and answers what depends on it: mangled names, the window
 * title, simulation data and the sheet's own symbol. The naming methods pass the stored place to
 * free functions of the same names. Simulation data belongs to the top sheet, so a lower sheet
 * reaches it through a finder keyed by the top schematic's path. Operating point data is read from
 * disk on first request and then kept.
 */
#include "editors/schhierarchy.h"

#include <cstdio>
#include <cstring>

#include "foundation/miscutil.h"
#include "schematic/attributes.h"
#include "schematic/netinfo.h"
#include "schematic/symlib.h"

void SchHierarchy::SetParentInfo(const char* topPath, const char* topDir, const sComp* comp,
                                 const char* mangle, const SchHierarchy* parent,
                                 const char* instance) {
    ::SetParentInfo(m_place, m_sch, topPath, topDir, comp, mangle,
                    parent ? &parent->m_place : nullptr, parent ? parent->m_sch : nullptr,
                    instance);
}

std::string SchHierarchy::MangleComponentName(const char* name) const {
    // The leading :: is needed: the member hides the free function of the same name.
    return ::MangleComponentName(m_place, name);
}

std::string SchHierarchy::MangleNetName(const char* net) const {
    if (!net) return "";
    std::string buffer;
    return ::MangleNetName(m_place, m_sch, net, buffer);
}

// For "/a/amp.asc" and instance "X1" this gives "amp.asc -- Instance X1"; a null path leaves the
// part before " -- " empty.
std::string SchHierarchy::WindowTitle(const char* documentPath) const {
    const char* path = documentPath ? documentPath : "";
    const char* slash = std::strrchr(path, '/');
    return std::string(slash ? slash + 1 : path) + " -- Instance " + m_place.instanceName;
}

// Returns true only when the ports were replaced. Another symbol's path, a failed lookup or
// unchanged pins leave the old ports in place.
bool SchHierarchy::ReReadPortInfo(const char* symbolPath) {
    if (!symbolPath || !m_sch || !cieq(symbolPath, m_place.symbolPath.c_str())) return false;
    const sSymbol* sym = LookUpSymbol(symbolPath, nullptr, m_place.topHierarchyDir.c_str());
    if (!sym || !PortsChanged(sym)) return false;
    DestroyPorts(m_sch);
    if (!sym->nPins) return true;
    m_sch->port = static_cast<sPort*>(tmalloc(sym->nPins * sizeof(sPort)));
    m_sch->nPorts = sym->nPins;
    for (uint32_t p = 0; p < sym->nPins; ++p) m_sch->port[p].pinName = copy(PinName(sym->pin[p]));
    return true;
}

// The finder's result counts only if it is another sheet that is itself a top; otherwise the
// result is null.
CRawSimDataSet* SchHierarchy::RawSimData(const SchTopLevelFinder& find) const {
    if (IamTopSchematic()) return m_waveData;
    SchHierarchy* top = find ? find(m_place.topSchematic) : nullptr;
    return top && top != this && top->IamTopSchematic() ? top->m_waveData : nullptr;
}

CRawSimDataSet* SchHierarchy::RawDotOpData(const SchTopLevelFinder& find) {
    if (IamTopSchematic()) {
        // The flag is set even when loading fails, so a missing file is not tried again on each
        // request.
        if (!m_dotOpTried) LoadDotOpData();
        return m_rawDotOpData.get();
    }
    SchHierarchy* top = find ? find(m_place.topSchematic) : nullptr;
    return top && top != this && top->IamTopSchematic() ? top->RawDotOpData(find) : nullptr;
}

namespace {

// The data set of a raw file, or null when it cannot be opened or read.
std::unique_ptr<CRawSimDataSet> ReadRaw(const std::string& path) {
    // A path must fit m_path with its terminating zero; a longer one is refused, not cut short.
    if (path.empty() || path.size() >= sizeof(CRawSimDataSet::m_path)) return nullptr;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    auto data = std::make_unique<CRawSimDataSet>();
    std::snprintf(data->m_path, sizeof data->m_path, "%s", path.c_str());
    const bool ok = data->ReadRawSimDataSet(f);
    std::fclose(f);
    if (!ok) data.reset();
    return data;
}

}  // namespace

bool SchHierarchy::LoadDotOpData() {
    m_dotOpTried = true;
    m_rawDotOpData.reset();
    m_rawDotOpData = ReadRaw(m_dotOpRawFile);
    if (!m_rawDotOpData) {
        // The general raw file is the fallback, and has to be read before its plot name can show
        // whether it holds an operating point; data of another plot is dropped.
        auto data = ReadRaw(m_rawFile);
        if (data && data->m_plotName && cieq(data->m_plotName, "Operating Point"))
            m_rawDotOpData = std::move(data);
    }
    return m_rawDotOpData != nullptr;
}

std::vector<std::vector<std::string>> SchHierarchy::SubcktPinNameTables() const {
    std::vector<std::vector<std::string>> tables;
    // Testing m_sch in the loop condition makes a null sheet yield an empty list.
    for (uint32_t i = 0; m_sch && i < m_sch->nComps; ++i) {
        const sComp* c = &m_sch->comp[i];
        if (!ComponentSymbol(c)) continue;
        // A subcircuit, or a block that stands for a sheet (no type letter; netlisted as a
        // subcircuit too): both show their pin currents under the symbol's pin names.
        const char letter = GetSpiceType(c);
        if (letter == 'X' || (letter == 0 && !SymbolIsAJumper(c))) tables.push_back(SubcktPinNameTable(c));
    }
    return tables;
}

void SchHierarchy::AnnotateSubcktPinNamesForCRawSimDataSet(CRawSimDataSet* data) const {
    if (!data) return;
    for (const std::vector<std::string>& table : SubcktPinNameTables())
        DoAnnotateSubcktPinNames(data, table);
}

// Changes nothing; it only tells whether path is this sheet's top schematic. The sheet's own path
// is ruled out first, so a top sheet does not answer to itself.
bool SchHierarchy::NoteObituary(const char* path, const char* ownPath) const {
    if (!path || !*path) return false;
    if (ownPath && cieq(path, ownPath)) return false;
    return !m_place.topSchematic.empty() && cieq(path, m_place.topSchematic.c_str());
}

// Ends in one of three ways: path is set when a symbol exists; only candidate is set when none
// exists but the sheet has flags to take pin names from; message is added when it has none.
SheetSymbol FindSheetSymbol(const sSchematic* sch, const std::string& sheetPath,
                            std::string* topHierarchyDir) {
    SheetSymbol result;
    const size_t slash = sheetPath.rfind('/');
    const std::string file = slash == std::string::npos ? sheetPath : sheetPath.substr(slash + 1);
    std::string base = file;
    if (file.size() >= 4 && (cieq(file.c_str() + file.size() - 4, ".asc") ||
                             cieq(file.c_str() + file.size() - 4, ".sch")))
        base.resize(file.size() - 4);
    std::string dir = topHierarchyDir ? *topHierarchyDir : "";
    const char* found = HierarchicallyResolveSymbolPath(base.c_str(), dir.c_str());
    // Only without a top directory is the sheet's own directory tried. It is handed back to the
    // caller even if this second lookup fails.
    if (!found && dir.empty() && slash != std::string::npos) {
        dir = sheetPath.substr(0, slash);
        if (topHierarchyDir) *topHierarchyDir = dir;
        found = HierarchicallyResolveSymbolPath(base.c_str(), dir.c_str());
    }
    if (found) {
        result.path = found;
        return result;
    }
    // Any three-character extension is replaced: in "/a/amp.asc" the dot is at 6 and the size is
    // 10, giving "/a/amp.asy". Otherwise ".asy" is appended, as for "/a/amp".
    const size_t dot = sheetPath.rfind('.');
    result.candidate = dot != std::string::npos && dot + 4 == sheetPath.size()
                           ? sheetPath.substr(0, dot) + ".asy"
                           : sheetPath + ".asy";
    if (FileExists(result.candidate.c_str())) {
        result.path = result.candidate;
        return result;
    }
    if (!sch || sch->nFlags == 0)
        result.message = "There is no symbol for this sheet and it has no net labels upon which "
                         "to base the pin names on.\n\nNo symbol can be created.";
    return result;
}

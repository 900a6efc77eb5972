// A schematic document's place in a hierarchy of sheets, free of any window: the mangling of
// the sheet's local names into the hierarchical names the simulator writes, the ports that
// carry the parent's nets, the results a sub-sheet reads from its top-level schematic, the
// operating-point data that data flags show, the pin names of subcircuit currents, and the
// closing of sub-sheets with their top-level schematic. The name rules themselves are the
// schematic library's (schematic/hierarchy.h); this is the document's side of them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "schematic/hierarchy.h"
#include "schematic/records.h"
#include "waveform/rawdataset.h"

class SchHierarchy;

// The open top-level schematic of a path (compared without case), or null: the document
// controller answers it.
using SchTopLevelFinder = std::function<SchHierarchy*(const std::string& path)>;

class SchHierarchy {
public:
    explicit SchHierarchy(sSchematic* sch = nullptr) : m_sch(sch) {}

    SheetPlace m_place;                 // top directory and path, instance, prefix, symbol
    sSchematic* m_sch;                  // the document's sheet (not owned): its port list
    CRawSimDataSet* m_waveData = nullptr;  // the data of this document's waveform window
    std::unique_ptr<CRawSimDataSet> m_rawDotOpData;  // operating-point data, owned
    std::string m_dotOpRawFile;  // the document's companion operating-point raw file
    std::string m_rawFile;       // and its raw file

    // Places the sheet as the block comp of the parent sheet (parent null: a block of a
    // top-level sheet whose nets need no mangling). The document then names the pin
    // currents of its waveform data (AnnotateSubcktPinNames), clears its view's reference
    // net and sets the window title (WindowTitle).
    void SetParentInfo(const char* topPath, const char* topDir, const sComp* comp,
                       const char* mangle, const SchHierarchy* parent, const char* instance);
    bool IamTopSchematic() const { return m_place.IamTopSchematic(); }
    std::string Mangle() const { return ::Mangle(m_place); }
    std::string MangleComponentName(const char* name) const;
    // The empty text and "0" stay; null gives "".
    std::string MangleNetName(const char* net) const;
    // "%s -- Instance %s" with the file name of the document's path.
    std::string WindowTitle(const char* documentPath) const;

    // The symbol's pins differ from the ports (count, or a name ignoring case).
    bool PortsChanged(const sSymbol* sym) const { return ::PortsChanged(m_sch, sym); }
    // A symbol file was saved: when it is this block's symbol and its pins changed, the
    // ports are rebuilt from its pins (names copied, parent nets empty). True when rebuilt.
    bool ReReadPortInfo(const char* symbolPath);

    // The top-level schematic's results: own for a top-level sheet, else its document's.
    CRawSimDataSet* RawSimData(const SchTopLevelFinder& find) const;
    // Its operating-point data, loaded on first request from its companion files.
    CRawSimDataSet* RawDotOpData(const SchTopLevelFinder& find);
    void DeleteDotOpData() {
        m_rawDotOpData.reset();
        m_dotOpTried = false;
    }
    // Reads the operating-point raw file, else the raw file when its plot is "Operating
    // Point"; false when neither gives data.
    bool LoadDotOpData();

private:
    bool m_dotOpTried = false;  // loaded (or found missing) since the last run started

public:
    // One table per subcircuit instance of the sheet (instance name, then the pin name of
    // each SPICE order), for the waveform document's own relabelling.
    std::vector<std::vector<std::string>> SubcktPinNameTables() const;
    // Relabels the pin currents of every subcircuit instance in the data set (message 20).
    void AnnotateSubcktPinNamesForCRawSimDataSet(CRawSimDataSet* data) const;

    // A top-level schematic closed: true when it is this sheet's top (the document then
    // closes itself); false for an empty path or the document's own path.
    bool NoteObituary(const char* path, const char* ownPath) const;
};

// The block symbol of a sheet, as the document's Open Symbol command finds it: the library's
// symbol of the sheet's base name (searched in the hierarchy's top directory, which is set to
// the sheet's own directory when it was empty and the first search failed), else the ".asy"
// file beside the sheet. When there is none, candidate is the file to generate and message
// says why nothing can be generated (the sheet has no net labels); empty when the user may be
// asked.
struct SheetSymbol {
    std::string path;       // the symbol found; empty when none
    std::string candidate;  // where a generated symbol goes
    const char* message = nullptr;
};
SheetSymbol FindSheetSymbol(const sSchematic* sch, const std::string& sheetPath,
                            std::string* topHierarchyDir);

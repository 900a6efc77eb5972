/*
 * Keeps one growing array that maps attribute names, ids and window numbers onto each other, and
 * caches the ids of the attributes that have an ATTR_ global. At start-up the built-in text lines
 * are parsed in turn and applied through UpdateAttributeDefinition, which first drops entries with
 * the same name or id, so a later line wins. The array is then sorted by id and the globals are
 * filled by name lookup. Lookups are linear scans that return the first match. A pointer to an
 * entry is good only until entries are added, deleted or sorted.
 */
#include "schematic/attrdefs.h"

#include <cstdlib>
#include <cstring>

#include "foundation/miscutil.h"
#include "schematic/messages.h"

sSymbolAttributeDef* SymbolAttributeDef = nullptr;
uint32_t NsymbolAttributeDefs = 0;
uint32_t MaxNattributes = 0;

int32_t ATTR_INSTNAME = -1, ATTR_TYPE = -1, ATTR_REFNAME = -1, ATTR_VALUE = -1,
        ATTR_PREFIX = -1, ATTR_IMPEDANCE = -1, ATTR_WIDTH = -1, ATTR_LENGTH = -1,
        ATTR_MULTI = -1, ATTR_SPICEMODEL = -1, ATTR_SPICELINE = -1, ATTR_SPICELINE2 = -1,
        ATTR_AREAS = -1, ATTR_AREAD = -1, ATTR_PERIS = -1, ATTR_PERID = -1, ATTR_NRS = -1,
        ATTR_NRD = -1, ATTR_DEFSUBSTRATE = -1, ATTR_AREA = -1, ATTR_VALUE2 = -1,
        ATTR_DAREA = -1, ATTR_DPERIM = -1, ATTR_GATE_RESIZE = -1, ATTR_GATE_BP = -1,
        ATTR_GATE_BN = -1, ATTR_SIM_LEVEL = -1, ATTR_SPICELINE3 = -1, ATTR_XDEF_SUB = -1,
        ATTR_LVS_TYPE = -1, ATTR_LVS_LDD = -1, ATTR_LVS_REMOVE = -1, ATTR_LVS_SHORT = -1,
        ATTR_LVS_VALUE_DELTA = -1, ATTR_LVS_LEVEL = -1, ATTR_RTN = -1, ATTR_PWR = -1,
        ATTR_XDEF_TUB = -1, ATTR_DESCRIPTION = -1, ATTR_MODEL_FILE = -1;

// Order matters, because a later line replaces an earlier one with the same name or id: QArea
// takes id 49 from SpiceStop, and the second Nc and Ne lines move those names from ids 15 and 14
// to 171 and 173.
const char* const PreLoadedSymAttributes[190] = {
    "InstName = !0,0", "Type = !1,1", "RefName = 2,2", "Value = $*3,3",
    "PartNum = 4", "PartShape = 5", "CompName = 6", "GateGroup = !7",
    "Prefix = -*8", "CompGroup = 9", "HidePinNumbers = !13", "Ne = $*14,14",
    "Nc = $*15,15", "Nec = $*16,16", "VeriStop = -*19", "VeriModel = $*20",
    "VeriTimes = $*21", "VeriStrnth = $*22", "VeriComp = $*23", "Impedance = !34",
    "Width = $*35,8", "Length = $*36,9", "Multi = $*37,10", "SpiceModel = $*38,38",
    "SpiceLine = $*39,39", "SpiceLine2 = $*40,40", "AreaS = $*41", "AreaD = $*42",
    "PeriS = $*43", "PeriD = $*44", "NRS = $*45", "NRD = $*46",
    "Def_Sub = $*47,47", "Cjs0 = $*48", "SpiceStop = $*49", "QArea = $*49,5",
    "Digital_Timing_Model = $*50,50", "Digital_Extract = $*51,51", "Digital_IO_Model = $*52,52", "Digital_Line = $*53,53",
    "Digital_Primitive = $*54,54", "Digital_MNTYMXDLY = $*55,55", "Digital_IO_LEVEL = $*56,56", "Digital_StdCell = $*57,57",
    "Digital_File = -*58,58", "GND = 60", "VDD = 61", "VCC = 62",
    "VPOS = 63", "VNEG = 64", "AGND = 65", "PCBGlobal6 = 66",
    "PCBGlobal7 = 67", "PCBGlobal8 = 68", "PCBGlobal9 = 69", "VHDL_Stop = 76",
    "VHDL_Cfg = -78", "VHDL_Use/Lib = -79", "VHDL_Model = 80", "VHDL_Generic1 = 81",
    "VHDL_Generic2 = 82", "VHDL_Generic3 = 83", "VHDL_Generic4 = 84", "VHDL_Generic5 = 85",
    "VHDL_Generic6 = 86", "VHDL_Generic7 = 87", "VHDL_Generic8 = 88", "VHDL_Generic9 = 89",
    "VeriParam1 = !91", "VeriParam2 = !92", "VeriParam3 = !93", "VeriParam4 = !94",
    "VeriParam5 = !95", "VeriParam6 = !96", "VeriParam7 = !97", "VeriParam8 = !98",
    "VeriParam9 = !99", "WN = $*101", "LN = $*102", "WP = $*103",
    "LP = $*104", "Cell = $*105,105", "W/L = $*106,106", "PSIZE = $*107,107",
    "NSIZE = $*108,108", "sheets = $*109,109", "sh# = $*110,110", "Em_Scale = $*111,111",
    "Epi = $*112,112", "Sinker = $*113,113", "Multi5 = $*114,114", "Source = $*115",
    "WBL = $*116", "LBL = $*117", "AQ = $*118,118", "AQSUB = $*119,119",
    "ZSIZE = $*120,120", "ESR = $*121,121", "Area = $*122,122", "Value2 = $*123,123",
    "COUPLE = $*124,124", "Voltage = $*125,125", "Area1 = $*126,126", "Area2 = $*127,127",
    "Area3 = $*128,128", "Area4 = $*129,129", "Multi1 = $*130,130", "Multi2 = $*131,131",
    "Multi3 = $*132,132", "Multi4 = $*133,133", "DArea = $*134,134", "DPerim = $*135,135",
    "CArea = $*136,136", "CPerim = $*137,137", "Shrink = $*138,138", "Gate_Resize  = $*139,139",
    "GATE_BP = $*140", "GATE_BN = $*141", "BP  = $*142,142", "BN  = $*143,143",
    "Sim_Level  = $*144,144", "Sim_Prefix  = -*145", "G_Voltage = -*146,146", "HDIFFS = $*147",
    "HDIFFD = $*148", "GEO = $*149", "SPICELINE3 = $*150,150", "SDWidth = $*151",
    "modPar = $*152", "D_VOLTAGES = -*153,153", "VBDS = -*154", "VCB = -*155",
    "Version = $*156,156", "Comment = $*157,157", "XDef_Sub = $*158,158", "LVS_Area = $*159,159",
    "LVS_Type = $*160", "LVS_LDD = $*161", "User1 = $*162,162", "User2 = $*163,163",
    "User3 = $*164,164", "User4 = $*165,165", "User5 = $*166,166", "Root = -*167,167",
    "Class = -*168,168", "Geometry = $*169,169", "WL_Delimiter = -*170,170", "Nc = $*171",
    "Nb = $*172", "Ne = $*173", "Vceo = $*174", "T1 = -*175,175",
    "T2 = -*176,176", "LVS_Remove = $*177", "LVS_Short = $*178", "LVS_Value_Delta = $*179",
    "LVS_Level = $*180", "SWidth = $*181", "DWidth = $*182", "sl_size = $*183",
    "DsgnName = $*184,184", "Designer = $*185,185", "sc_subcell = $*186", "sc_cell = $*187",
    "Layer = $*188", "Saber_model = $*189", "RTN = $*190,190", "PWR = $*191,191",
    "BW = $*192,192", "SaberTemplate = $*193", "sub_node = $*194", "bulk_node = $*195",
    "SaberPin_sub = $*196", "SaberPin_bulk = $*197", "Mast_Model = $*198", "SaberParameters = $*199",
    "XDef_Tub = $*200,212", "CAPROWS = $*201,201", "CAPCOLS = $*202,202", "NF = $*203,203",
    "SLICES = $*204,204", "CUR = $*205,205", "TEMPRISE = $*206,206", "STRIPS = $*207,207",
    "WEM = $208,208", "LEM = $209,209", "BASES = $210,210", "COLS = $211,211",
    "Description = -10000", "ModelFile   = -10001",
};

namespace {

bool IsWhite(char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Writes terminators into the line, so the text must be writable, and name points into it until
// the table takes its own copy. A line without a name, a separator or an id is dropped without a
// message. For "XDef_Tub = $*200,212" the name is XDef_Tub, the flags are 4 + 8 = 12, the id is
// 200 and the window is 212.
void ParseSymAttrIniLine(char* text) {
    if (!text || !*text) return;
    while (IsWhite(*text)) ++text;
    // The comment is cut before the trim, so that the blanks in front of it go too.
    if (char* semi = std::strchr(text, ';')) *semi = 0;
    size_t n = std::strlen(text);
    while (n && IsWhite(text[n - 1])) text[--n] = 0;
    if (!*text) return;
    char* p = text;
    while (*p && !IsWhite(*p) && *p != '=') ++p;
    const char* name = text;
    // Tells whether the line stops right after the name. Without this test, p would step past the
    // terminator.
    const bool ended = !*p;
    if (!ended) *p++ = 0;
    if (ended) return;
    while (IsWhite(*p) || *p == '=') ++p;
    if (!*p) return;
    uint32_t flags = 0;
    // Runs up to the first digit and skips characters it does not know. '-' is a flag here and not
    // a sign, so "-10000" means flag 2 with id 10000.
    for (; *p && !IsDigit(*p); ++p) {
        switch (*p) {
            case '!': flags |= 1; break;
            case '-': flags |= 2; break;
            case '$': flags |= 4; break;
            case '*': flags |= 8; break;
            case '?': flags |= 16; break;
            default: break;
        }
    }
    if (!*p) return;
    long id = 0;
    for (; IsDigit(*p); ++p) id = id * 10 + (*p - '0');
    while (IsWhite(*p) || *p == ',') ++p;
    // Stays -1 unless a digit follows the id: "PartNum = 4" has no window, while "InstName = !0,0"
    // has window 0.
    long window = -1;
    if (IsDigit(*p)) {
        window = 0;
        for (; IsDigit(*p); ++p) window = window * 10 + (*p - '0');
    }
    if (*name && id >= 0) UpdateAttributeDefinition(name, int32_t(id), int32_t(window), flags);
}

// Parses a copy of each line, because the parser writes into its argument and the built-in lines
// are string literals.
void LoadDefaultAttributes() {
    char buffer[256];
    for (const char* line : PreLoadedSymAttributes) {
        std::strncpy(buffer, line, sizeof buffer - 1);
        buffer[sizeof buffer - 1] = 0;
        ParseSymAttrIniLine(buffer);
    }
}

// Appends without looking for duplicates; UpdateAttributeDefinition is the entry point that keeps
// names and ids unique. The result is the new count, so the new entry sits at that value minus
// one.
uint32_t AddAttributeDefinition(const char* name, int32_t id, int32_t window, uint32_t flags) {
    // The room doubles from 256, so the built-in lines fit into the first allocation. Growing may
    // move the array.
    if (NsymbolAttributeDefs + 1 > MaxNattributes) {
        MaxNattributes = MaxNattributes ? MaxNattributes * 2 : 256;
        SymbolAttributeDef = static_cast<sSymbolAttributeDef*>(
            trealloc(SymbolAttributeDef, MaxNattributes * sizeof(sSymbolAttributeDef)));
    }
    SymbolAttributeDef[NsymbolAttributeDefs] = {copy(name), id, window, flags};
    return ++NsymbolAttributeDefs;
}

// Ignores null and pointers outside the used part: one that lies before the array gives a negative
// difference, which becomes a huge size_t and fails the range test. The entries behind it close
// the gap in their old order, so def then refers to the next entry.
void DeleteAttributeDefByReference(sSymbolAttributeDef* def) {
    if (!def || !SymbolAttributeDef) return;
    const size_t index = size_t(def - SymbolAttributeDef);
    if (index >= NsymbolAttributeDefs) return;
    std::free(def->name);
    std::memmove(def, def + 1, (NsymbolAttributeDefs - index - 1) * sizeof(sSymbolAttributeDef));
    --NsymbolAttributeDefs;
}

// Deletion comes first, so name must not be the string held by an entry it matches: that string is
// freed before the new entry copies it. Since the lookup treats Def_Sub and DefSubstrate as one
// name, defining either of them removes both.
uint32_t UpdateAttributeDefinition(const char* name, int32_t id, int32_t window, uint32_t flags) {
    while (sSymbolAttributeDef* def = LookUpAttributeDefByName(name))
        DeleteAttributeDefByReference(def);
    if (id >= 0)
        while (sSymbolAttributeDef* def = SymbolAttributeDefByID(id))
            DeleteAttributeDefByReference(def);
    return AddAttributeDefinition(name, id, window, flags);
}

bool IsDefSubstrate(const char* name) {
    return name && (cieq(name, "Def_Sub") || cieq(name, "DefSubstrate"));
}

sSymbolAttributeDef* LookUpAttributeDefByName(const char* name) {
    if (!name || !*name) return nullptr;
    const bool sub = IsDefSubstrate(name);
    for (uint32_t i = 0; i < NsymbolAttributeDefs; ++i) {
        sSymbolAttributeDef& d = SymbolAttributeDef[i];
        if (cieq(d.name, name) || (sub && IsDefSubstrate(d.name))) return &d;
    }
    return nullptr;
}

// Tries the name itself, then the other spelling of the substrate attribute, then a decimal id. A
// real name therefore wins over a number; with the built-in table both "Width" and "35" give 35.
int32_t AttributeIDbyName(const char* name) {
    if (!name || !*name) return -1;
    for (uint32_t i = 0; i < NsymbolAttributeDefs; ++i)
        if (cieq(SymbolAttributeDef[i].name, name)) return SymbolAttributeDef[i].id;
    if (IsDefSubstrate(name))
        for (uint32_t i = 0; i < NsymbolAttributeDefs; ++i)
            if (IsDefSubstrate(SymbolAttributeDef[i].name)) return SymbolAttributeDef[i].id;
    // A decimal name, written exactly as the decimal text of a defined id below 1024.
    unsigned long n = 0;
    const char* p = name;
    // The bound stops reading before n can overflow; a number that long is above 1023 and is
    // refused below.
    for (; IsDigit(*p) && n < 100000; ++p) n = n * 10 + unsigned(*p - '0');
    if (p == name || n > 1023) return -1;
    // Printing n back and comparing rejects leading zeros and trailing characters: "007" and "7a"
    // both give n = 7, but its text is "7".
    char text[16];
    std::snprintf(text, sizeof text, "%lu", n);
    if (std::strcmp(text, name) != 0) return -1;
    const sSymbolAttributeDef* def = SymbolAttributeDefByID(int32_t(n));
    if (!def || !def->name || !*def->name) return -1;
    return int32_t(n);
}

// Does not rely on the sort, so it also works while definitions are still being loaded.
sSymbolAttributeDef* SymbolAttributeDefByID(int32_t id) {
    if (id < 0) return nullptr;
    for (uint32_t i = 0; i < NsymbolAttributeDefs; ++i)
        if (SymbolAttributeDef[i].id == id) return &SymbolAttributeDef[i];
    return nullptr;
}

// The string belongs to the table and is freed with its entry, so the caller must not free it.
const char* AttributeNameByID(int32_t id) {
    const sSymbolAttributeDef* def = SymbolAttributeDefByID(id);
    return def ? def->name : nullptr;
}

bool IsValidAttributeID(int32_t id) {
    const sSymbolAttributeDef* def = SymbolAttributeDefByID(id);
    return def && def->name && *def->name;
}

bool IsDerived(int32_t id) {
    const sSymbolAttributeDef* def = SymbolAttributeDefByID(id);
    return def && (def->flags & kAttrDerived);
}

int32_t AttributeWindowByID(int32_t id) {
    const sSymbolAttributeDef* def = SymbolAttributeDefByID(id);
    return def ? def->window : -1;
}

// The first match wins, which after the sort is the lowest id. Window numbers need not equal ids:
// window 8 belongs to Width, id 35. Passing -1 does not mean "none": it finds the first entry
// without a window, which is PartNum (id 4) in the sorted built-in table.
int32_t AttrIDbyWindowNumber(int32_t window) {
    for (uint32_t i = 0; i < NsymbolAttributeDefs; ++i)
        if (SymbolAttributeDef[i].window == window) return SymbolAttributeDef[i].id;
    return -1;
}

// A missing name brings up a message but is not fatal: the caller gets -1 and goes on with the
// next name.
int32_t InitializeAttributeIDbyName(const char* name) {
    const int32_t id = AttributeIDbyName(name);
    if (id == -1) vMessageBox("Trouble inializing symbol\nattribute ID for \"%s\"", name);
    return id;
}

void InitailizeRequiredAttributeIDs() {
    ATTR_INSTNAME = InitializeAttributeIDbyName("InstName");
    ATTR_TYPE = InitializeAttributeIDbyName("Type");
    ATTR_REFNAME = InitializeAttributeIDbyName("RefName");
    ATTR_VALUE = InitializeAttributeIDbyName("Value");
    ATTR_PREFIX = InitializeAttributeIDbyName("Prefix");
    ATTR_IMPEDANCE = InitializeAttributeIDbyName("Impedance");
    ATTR_WIDTH = InitializeAttributeIDbyName("Width");
    ATTR_LENGTH = InitializeAttributeIDbyName("Length");
    ATTR_MULTI = InitializeAttributeIDbyName("Multi");
    ATTR_SPICEMODEL = InitializeAttributeIDbyName("SpiceModel");
    ATTR_SPICELINE = InitializeAttributeIDbyName("SpiceLine");
    ATTR_SPICELINE2 = InitializeAttributeIDbyName("SpiceLine2");
    ATTR_AREAS = InitializeAttributeIDbyName("AreaS");
    ATTR_AREAD = InitializeAttributeIDbyName("AreaD");
    ATTR_PERIS = InitializeAttributeIDbyName("PeriS");
    ATTR_PERID = InitializeAttributeIDbyName("PeriD");
    ATTR_NRS = InitializeAttributeIDbyName("NRS");
    ATTR_NRD = InitializeAttributeIDbyName("NRD");
    ATTR_DEFSUBSTRATE = InitializeAttributeIDbyName("Def_Sub");
    ATTR_AREA = InitializeAttributeIDbyName("Area");
    ATTR_VALUE2 = InitializeAttributeIDbyName("Value2");
    ATTR_DAREA = InitializeAttributeIDbyName("DArea");
    ATTR_DPERIM = InitializeAttributeIDbyName("DPerim");
    ATTR_GATE_RESIZE = InitializeAttributeIDbyName("Gate_Resize");
    ATTR_GATE_BP = InitializeAttributeIDbyName("GATE_BP");
    ATTR_GATE_BN = InitializeAttributeIDbyName("GATE_BN");
    ATTR_SIM_LEVEL = InitializeAttributeIDbyName("Sim_Level");
    ATTR_SPICELINE3 = InitializeAttributeIDbyName("SpiceLine3");
    ATTR_XDEF_SUB = InitializeAttributeIDbyName("XDef_Sub");
    ATTR_LVS_TYPE = InitializeAttributeIDbyName("LVS_Type");
    ATTR_LVS_LDD = InitializeAttributeIDbyName("LVS_LDD");
    ATTR_LVS_REMOVE = InitializeAttributeIDbyName("LVS_Remove");
    ATTR_LVS_SHORT = InitializeAttributeIDbyName("LVS_Short");
    ATTR_LVS_VALUE_DELTA = InitializeAttributeIDbyName("LVS_Value_Delta");
    ATTR_LVS_LEVEL = InitializeAttributeIDbyName("LVS_Level");
    ATTR_RTN = InitializeAttributeIDbyName("RTN");
    ATTR_PWR = InitializeAttributeIDbyName("PWR");
    ATTR_XDEF_TUB = InitializeAttributeIDbyName("XDef_Tub");
    ATTR_DESCRIPTION = InitializeAttributeIDbyName("Description");
    ATTR_MODEL_FILE = InitializeAttributeIDbyName("ModelFile");
}

// The sort moves entries as plain structs, so the name pointers travel with them and no string is
// copied. It has to follow the last definition, because AddAttributeDefinition appends at the end
// whatever the id.
void LookUpRequiredAttributeIDnumbers() {
    // Ids are unique, so a stable insertion sort gives the one order there is.
    for (uint32_t i = 1; i < NsymbolAttributeDefs; ++i) {
        sSymbolAttributeDef d = SymbolAttributeDef[i];
        uint32_t j = i;
        for (; j > 0 && SymbolAttributeDef[j - 1].id > d.id; --j)
            SymbolAttributeDef[j] = SymbolAttributeDef[j - 1];
        SymbolAttributeDef[j] = d;
    }
    // The comparison ignores case, so an entry already spelled SpiceLine3 matches as well and gets
    // the same text again; repeating the call does no harm.
    for (uint32_t i = 0; i < NsymbolAttributeDefs; ++i)
        if (cieq(SymbolAttributeDef[i].name, "SPICELINE3")) {
            std::free(SymbolAttributeDef[i].name);
            SymbolAttributeDef[i].name = copy("SpiceLine3");
        }
    InitailizeRequiredAttributeIDs();
}

// Later calls return at once, so they do not undo changes made to the table in the meantime.
void InitSchematicAttributes() {
    static bool done = false;
    if (done) return;
    done = true;
    LoadDefaultAttributes();
    LookUpRequiredAttributeIDnumbers();
}

// Compares with the ATTR_ globals, so texts are found only once those are filled. The results are
// string literals and must not be freed.
const char* RavlinIIIAttrDesc(int32_t id) {
    // Unresolved globals hold -1, so without this test an id of -1 would get the InstName text.
    if (id < 0) return "";
    if (id == ATTR_INSTNAME) return "This is the name of the instance, like a reference designator";
    if (id == ATTR_PREFIX) return "This determines the type of a circuit element, e.g., R, C, or L";
    if (id == ATTR_TYPE)
        return "This is the name of the symbol, which is also the name of the schematic in "
               "hierarchical designs";
    if (id == ATTR_SPICEMODEL) return "This is the first attribute to appear on the netlist line.";
    if (id == ATTR_VALUE) return "This is the second attribute to appear on the netlist line.";
    if (id == ATTR_VALUE2) return "This is the third attribute to appear on the netlist line.";
    if (id == ATTR_SPICELINE) return "This is the fourth attribute to appear on the netlist line.";
    if (id == ATTR_SPICELINE2) return "This is the fifth attribute to appear on the netlist line.";
    if (id == ATTR_DESCRIPTION)
        return "You can give the symbol a description here that will be seen in the symbol "
               "browser.";
    if (id == ATTR_MODEL_FILE)
        return "A file that is included whenever this symbol appears in a simulation.";
    return "";
}

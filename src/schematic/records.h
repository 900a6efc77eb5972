// The in-memory records of the schematic side.
//
// A sheet (sSchematic) holds its placed components (sComp), wires, net labels, data labels,
// bus taps, junctions, texts and drawing elements; a symbol (sSymbol) holds its pins, drawing
// elements, texts and attributes. Components refer to their symbol by index into the
// process-wide table Symbol (never by pointer: the table is reallocated as it grows).
//
// Conventions:
// - Coordinates are signed 32-bit grid units, y growing downward. A box is two points, the
//   smaller corner first.
// - A collection is a counted array: a count immediately followed by a pointer to one heap
//   array of that many records (null when the count is 0), owned by the holding record and
//   allocated with tmalloc/trealloc (free with free).
// - Texts are NUL-terminated 8-bit strings. "Owned" texts are freed with their record;
//   "borrowed" ones belong to another record.
// - Records are created zero-filled; a field nothing sets reads 0 or null.
// - uflags holds editor state: 2 selected, 4 a floating copy being placed. Readers set it to
//   0 and no writer stores it.
// - Line styles: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot (others kept as given).
// - Justification codes and orientation names: orient.h. In an attribute's window, -1 means
//   invisible and -999 "take the window of the symbol's attribute with the same id".
//
// Everything here runs on the main thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

struct sPoint {
    int32_t x;
    int32_t y;
};

// Editor state bits of uflags.
constexpr uint32_t kSelected = 2;
constexpr uint32_t kFloating = 4;

// Window justification markers.
constexpr int32_t kJustifyInvisible = -1;
constexpr int32_t kJustifyInherit = -999;

// The position and justification of an attribute's text, in symbol coordinates.
struct sTextWindow {
    uint32_t uflags;
    sPoint pnt;
    int32_t justify;  // a justification code, -1 invisible, -999 inherit
};

// One attribute of a symbol or component. When a component attribute is read for use,
// netValue wins over derivedValue, which wins over value (GetComponentAttributeValue).
// Symbol attributes use only id, value and window.
struct sAttribute {
    int32_t id;          // attribute id (attrdefs.h)
    char* value;         // owned: the value as given, trimmed
    char* derivedValue;  // owned: the evaluated derived attribute, or null
    char* netValue;      // owned: the value with net names translated, or null
    sTextWindow window;
};

// Drawing elements shared by sheets and symbols.
struct sLine {
    uint32_t uflags;
    int32_t style;
    sPoint pnt[2];  // the two end points
};
struct sRect {
    uint32_t uflags;
    int32_t style;
    sPoint pnt[2];  // the two corners
};
struct sCircle {
    uint32_t uflags;
    int32_t style;
    sPoint pnt[2];  // the corners of the box that encloses the circle or ellipse
};
struct sArc {
    uint32_t uflags;
    int32_t style;
    sPoint pnt[4];  // box of the full ellipse (two corners), start point, end point
};
struct sText {
    uint32_t uflags;
    uint8_t kind;      // 1 netlist directive, 0 comment
    sPoint pnt;        // the anchor
    int32_t justify;
    int32_t size;      // index into FontSizes; symbol texts keep 0
    char* text;        // owned; in a sheet it may hold CR LF line breaks
    char* netText;     // owned: a directive with net names translated, or null
};

// Pin of a symbol. A name that begins with a backslash marks a pin that the bounding boxes
// and the connectivity update leave out.
struct sPin {
    uint32_t uflags;
    char* name;     // owned; null or empty when none; any length (SetPinName)
    sPoint pnt;           // symbol coordinates
    int32_t justify;      // label justification; 0 no label shown
    int32_t offset;       // distance of the label from the pin
    int32_t orientation;  // side of the body for a pin without label: 1 left 2 right 4 top 8 bottom
    uint32_t spiceOrder;  // 1-based position on the netlist line, 0 when not given
};

// The pin's name, "" when it has none.
inline const char* PinName(const sPin& pin) { return pin.name ? pin.name : ""; }
// Gives the pin an owned copy of name (none for null or empty); the old name is freed.
void SetPinName(sPin* pin, const char* name);
// The same pin with its own copy of the name.
sPin ClonePin(const sPin& pin);
// An array of copies of the n pins, each with its own name; null for n 0.
sPin* ClonePins(const sPin* pins, uint32_t n);
// Frees the names of the n pins (the array stays).
void FreePinNames(sPin* pins, uint32_t n);

// Symbol types.
enum : int32_t {
    kSymBlock = 0,
    kSymCell = 1,
    kSymComponent = 2,
    kSymGate = 3,
    kSymPin = 4,
    kSymMaster = 5,
    kSymGraphic = 6,
};

struct sSymbol {
    int32_t type;      // kSymBlock ... kSymGraphic
    int32_t version;   // 3 or 4 as read (4 after conversion); 0 without a version line
    char name[1024];   // the symbol file's path, lower-cased (drive letter upper-cased)
    uint32_t nAttributes;
    sAttribute* attribute;
    uint32_t nLines;
    sLine* line;
    uint32_t nRects;
    sRect* rect;
    uint32_t nCircles;
    sCircle* circle;
    uint32_t nArcs;
    sArc* arc;
    uint32_t nTexts;
    sText* text;
    uint32_t nPins;
    sPin* pin;  // sorted by spiceOrder
};

// Statistics of one power leg, filled by the power back-annotation.
struct sBranchStatistic {
    double rms;
    double maxCurrent;
    double minCurrent;
    double voltage;
};

// One placed component. A symbol point (x, y) lies on the sheet at
// (a x + b y + tx, c x + d y + ty) with rotation = {a, b, c, d, tx, ty}.
struct sComp {
    uint32_t uflags;
    sAttribute* spritedWindow;  // borrowed: the attribute whose text the editor drags
    int32_t nAttributes;
    sAttribute* attribute;       // the component's own attributes (overrides of the symbol's)
    char mirRotStr[32];          // "R0" ... "M270"
    char symbolName[1024];       // library-relative path without extension, or a full path
    int32_t symIdx;              // index into Symbol; -1 when not found
    sSymbol* tmpSym;             // borrowed: symbol outside the table, used when symIdx is -1
    int32_t rotation[6];
    sPoint boundBox[2];          // with the attribute texts
    sPoint bodyBoundBox[2];      // without them
    const char** net;            // owned array of borrowed names, one per pin in pin order
    double dE;
    double diss;
    int32_t nPwrLegs;
    sBranchStatistic* pwrLegInfo;  // owned
    char** ratingIssues;           // NULL-terminated; not freed by the sheet's destroy operations
};

struct sWire {
    uint32_t uflags;
    uint8_t isBus;
    const char* net;  // borrowed
    sPoint pnt[2];
};

// A net label; the label named "0" is the ground symbol.
struct sFlag {
    uint32_t uflags;
    uint32_t wireDir;     // 1 up, 2 down, 4 right, 8 left
    uint32_t port;        // 0 not a port, 1 input, 2 output, 3 bidirectional
    uint8_t unconnected;  // 1 when neither a wire nor a pin touches it
    char* name;           // owned, never null (SetFlagName); may be of any length
    sPoint pnt;
};

// A data label that shows an expression's value.
struct sDataFlag {
    uint32_t uflags;
    uint32_t wireDir;
    char* net;          // owned: the net it sits on, set by the net-name update; null when none
    char value[128];    // the text shown; "???" when it cannot be evaluated
    char* expression;   // owned; null when empty
    sPoint pnt;
};

struct sTap {
    uint32_t uflags;
    const char* net;  // borrowed; readers leave it null
    sPoint pnt[2];    // the end on the bus, then the end on the bit wire
};

struct sJunct {
    uint32_t uflags;
    sPoint pnt;
};

// Two labels found on one net (borrowed names).
struct sBridge {
    const char* name1;
    const char* name2;
};

struct sBus {
    char* name;  // owned
};

// One pin of the symbol that represents a hierarchical sheet in its parent.
struct sPort {
    char* pinName;    // owned
    char* parentNet;  // owned, or null
};

struct sSchematic {
    char* path;        // owned: the file the sheet was read from; null for a new sheet
    int32_t version;   // 3 or 4 as read, 4 after conversion, 0 for a new sheet
    sPoint boundBox[2];
    sPoint sheet;      // width, height; 880 by 680 for a new sheet
    uint32_t nPorts;
    sPort* port;
    uint32_t nComps;
    sComp* comp;
    uint32_t nLines;
    sLine* line;
    uint32_t nRects;
    sRect* rect;
    uint32_t nCircles;
    sCircle* circle;
    uint32_t nArcs;
    sArc* arc;
    uint32_t nWires;
    sWire* wire;
    uint32_t nFlags;
    sFlag* flag;
    uint32_t nDataFlags;
    sDataFlag* dataFlag;
    uint32_t nJuncts;
    sJunct* junct;
    uint32_t nTexts;
    sText* text;
    uint32_t nBridges;
    sBridge* bridge;
    uint32_t nNetNames;
    char** netName;    // owned texts
    // Owned: names of labels removed or renamed since the last net-name update. Borrowed net
    // pointers of wires, taps, pins and bridges may still point at them; the next full update
    // re-points those and frees these (FreeRetiredNames).
    uint32_t nRetiredNames;
    char** retiredName;
    uint32_t nTaps;
    sTap* tap;
    uint32_t nBuses;
    sBus* bus;
    uint32_t nextPinNetNumber;  // last number used for a "P%03d" name
    uint32_t nextNcNetNumber;   // last number used for a "NC_%02d" name
    double powerPeriod;
};

// ---- The process-wide symbol table ----------------------------------------------------------

// The first addition makes room for 129 records (capacity 128); each time an addition would
// exceed the capacity it grows by 128 and the array is reallocated to capacity + 1 records,
// so one spare record always follows the last. A pointer to an entry is valid only until the
// next addition; entries are never removed, only reloaded in place.
extern sSymbol* Symbol;
extern uint32_t Nsymbols;
extern uint32_t NmaxSymbols;

// Appends a zero-filled entry and returns its index.
uint32_t AddSymbolTableEntry();
// The symbol of a component: Symbol[symIdx], else tmpSym when symIdx is -1; null when none.
sSymbol* ComponentSymbol(const sComp* comp);

// ---- Life cycle -----------------------------------------------------------------------------

// A new empty sheet of 880 by 680 with junctions, boxes and wire and pin net names computed.
sSchematic* NewBlankSchematic();
// Frees everything the sheet owns except its port list and the record; every count becomes 0
// and every array null. Null does nothing.
void DestroySchematicMembers(sSchematic* sch);
// Frees the sheet's port list and its names; no ports are left.
void DestroyPorts(sSchematic* sch);
// DestroySchematicMembers, then (withPorts) the port list, then the record.
void DestroySchematic(sSchematic* sch, bool withPorts);
// Deep copy; the port list is shared with the source (destroy the copy with withPorts false).
sSchematic* CloneSchematic(sSchematic* sch);
// Re-points every net pointer of the sheet into the sheet's own name storage (FindNetName).
void CompressNetInfo(sSchematic* sch);
// Gives the copy its own net names, net arrays, junctions and name counters.
void CloneNetInfo(const sSchematic* from, sSchematic* to);
// New heap copy of n bytes; null when p is null or n is 0.
void* CloneRam(const void* p, size_t n);
// Free the attribute texts and the array; the count becomes 0.
void DestroyAttributes(sComp* comp);
void DestroyAttributes(sSymbol* sym);
// Frees the attributes, drawing arrays, texts and pins of a symbol; the record stays.
void DestroyOneSymbol(sSymbol* sym);

// Gives the label an owned copy of name (empty for null). Its previous name, when it has one,
// is retired: borrowed pointers to it stay valid until the next net-name update.
void SetFlagName(sSchematic* sch, sFlag* flag, const char* name);
// Retires the label's name (as above) before the label leaves the sheet; the name becomes null.
void RetireFlagName(sSchematic* sch, sFlag* flag);
// Frees the retired names; call only once no borrowed pointer can point at them.
void FreeRetiredNames(sSchematic* sch);
// Deep copy of a label record (its own name).
sFlag CloneFlag(const sFlag& flag);

// True when name is the very name field of one of the first n labels (identity, not text).
bool NetWasAmoungTheseFlags(const sFlag* flags, int n, const char* name);
// The name field of the first label whose name equals the text exactly, else name itself.
const char* FindNetNameAmoungTheseFlags(const sFlag* flags, int n, const char* name);

// Subcircuit expansion: flattening .subckt definitions into the deck, giving local models
// the names of each instance, and translating the names of devices and nodes of every
// expanded body into the instance's name space.
//
// Names inside an instance P (P is the instance card's first word without its 'x' and the
// blanks, tabs and ':' after it; x1 gives 1, x:1:2 gives 1:2):
//   device c<rest>  ->  c:P:<rest>        (r1 -> r:1:1, r:2:1 -> r:1:2:1)
//   internal node n ->  P:n
//   port node       ->  actual node + "\xAB" + port path + "\xBB"
//   global net      ->  its own name + the same kind of mark
// The parser's node table ignores everything from the byte 0xAB on.
#pragma once

#include "spice/precision.h"

#include <cstdint>
#include <string>
#include <unordered_set>

struct sCard;
struct sModelNameList;

namespace SPICE_NS {

struct sParamTable;
struct sCKTcircuit;
struct sPlotSubcircuit;

// ---- Definitions and expansion ----------------------------------------------------------------

// One .subckt block of a deck level.
struct sSubcktDef {
    char* name;               // word after ".subckt" (owned)
    char* ports;              // formal ports, blank separated, parameters cut off (owned)
    int nports;               // number of words in ports
    sCard* body;              // cards between .subckt and its .ends (owned); null when empty
    sSubcktDef* next;         // next definition of the same level
    sParamTable* params;      // defaults, then body-level .param and .func (owned)
    uint8_t timeDomain;       // a card of the body (any depth) begins with ".timedomain"
};

// Definitions of the level being expanded, and of the level that called it.
extern sSubcktDef* Subs;
extern sSubcktDef* EnclosingSubs;

// The instance name shown by the status text: at most 100 characters, then "...".
extern char CurrentSubcircuit[104];

// Flattens the cards after the title. Returns the new first card (null when nothing is
// left). table: the run's unresolved .param/.func table (may be null). The cards are taken
// over: a cancelled or failed expansion frees them (through the trash list where they may
// still be quoted).
sCard* inp_subcktexpand(sCard* first, sParamTable* table);
// A deep copy (line number, from-library flag, text, error text); null for null.
sCard* inp_deckcopy(sCard* deck);
// Frees a deck's cards; instance, .subckt and .ends cards (which may already sit on the
// trash list) go to the trash list instead.
void TrashDeck(sCard* deck);
// Frees the definitions of the current level and the two model-name lists.
void DestroySubs();
// "Expanding subcircuit <name>" or "Expanding subcircuits...", in StatusBuffer.
char* expandCurrentSubcircuitStatusBar();
// Stores name in CurrentSubcircuit by the status-line rule; null empties it.
void SetCurrentSubcircuit(const char* name);

// ---- Local models ------------------------------------------------------------------------------

// The names of the models visible at the level being expanded, as far as expanding reads
// them: whether a word names a bipolar model (a q card's fifth word is then its model, not
// its substrate node). A level holds one model of each instance expanded in it, thousands in
// a large hierarchy, and each q card asks once.
class LevelModelNames {
public:
    void Add(const std::string& name, char letter) {
        if (letter == 'q') bipolar_.insert(name);
    }
    bool IsBipolar(const std::string& word) const { return bipolar_.count(word) != 0; }
    void Clear() { bipolar_.clear(); }
    void Swap(LevelModelNames& other) { bipolar_.swap(other.bipolar_); }

private:
    std::unordered_set<std::string> bipolar_;
};
extern LevelModelNames Modnames;
// The local models of the instance being expanded (with their subcircuit's name).
extern sModelNameList* Submod;

// Pushes a record {model, subckt (may be null), letter} on the front of a list.
void AddModelName(sModelNameList** list, const char* model, const char* subckt, char letter);
// Device letter of a model type word (exact match), 0 when unknown or null.
char LookUpTypeFromModel(const char* word);
// Device letter of the type word that begins text; 0 for an empty text.
char parseModelType(const char* text);
// Renames the .model cards of an expanded body to instance:name; true when there was one.
bool modtranslate(sCard* body, const char* instance, const char* subckt);
// Points the body's device cards at the renamed local models.
void devmodtranslate(sCard* body, const char* instance, const char* subckt);

// ---- Name translation and node counts ------------------------------------------------------

constexpr int kSubCktTableSize = 1024;
struct sSubCktTableEntry {
    char* formal;  // formal port name (owned)
    char* actual;  // node the instance connects it to, cut at the mark (owned)
    char* extra;   // the path text that the actual node already carried, or null (owned)
};
extern sSubCktTableEntry SubCktTable[kSubCktTableSize];
extern int TableInitSize;

// A saved translation record of one expanded instance (all copies).
struct sSubCktXlateInfo {
    char* formals;
    char* actuals;
    char* subckt;
    char* instance;
};
extern sSubCktXlateInfo* SubCktXlateInfo;
extern int NSubCktXlateInfo;
extern int MaxSubCktXlateInfo;

// Back-annotation pairs {instance name, formal ports}, 2 * (count + 1) pointers, always ended
// by a null pair; the raw writer reads them through BackAnnoInfo.
extern char** PortBackAnnoInfo;
extern int NPortBackAnnoInfo;
extern int MaxPortBackAnnoInfo;

// Distinct instance names met during expansion.
extern char** TopLevelSubckts;
extern int NTopLevelSubckts;
extern int MaxTopLevelSubckts;

// Nets declared by .global cards.
extern char** GlobalSpiceNet;
extern int NglobalSpiceNets;

typedef int (*NodeCountFunction)(const char* cardText);

// Rewrites the cards of an expanded body in place. formals: the definition's ports;
// actuals: the instance card after its first word, parameters removed (it ends with the
// subcircuit name).
void Translate(sCard* body, const char* formals, const char* actuals, const char* instance,
               const char* subcktName, NodeCountFunction nodeCount);
// Fills SubCktTable: 0 when the counts agree, 1 when the instance has more nodes, -1 fewer.
int settrans(const char* formals, const char* actuals, const char* subcktName);
// The actual node of a formal port (its extra text in *extra), the name itself for a global
// net (*extra null), null otherwise.
const char* GetXlatedSubNodeName(const char* name, const char** extra);
// Port path of a back-annotation mark (own buffer).
const char* PortCombine(int level, const char* extra, const char* formal);
// Appends rest to out with its v(), i() and device-current references translated.
void finishLine(std::string& out, const char* rest, const char* instance);

int numnodes(const char* cardText);
int inp_numnodes(char letter);
int NumCPLnodes(const char* cardText);
// Number of device-name fields after the nodes: 1 for w, f, h; 2 for k; 0 otherwise.
int numdevs(const char* cardText);
// Subcircuit name of an instance card (own buffer).
const char* SubcktNameAndParamParse(const char* cardText);
void UnknownSpiceDeviceError(const char* cardText);

void InitSubcktXlationTable();
void ResetSubcktXlationTable();
int SubcktXlationTableSize();
const char* GetSubcircuitPinName(int i);
int SubCircuitPinMultiplicity(const char* name);
void TruncateSubcircuitPortInfo(char* text);

void AddSubCktXlateInfo(const char* formals, const char* actuals, const char* subckt,
                        const char* instance);
int SetSubCktXlateByName(const char* instance);
void DestroySubCktXlateInfo();

void AddBackAnnoInfo(const char* instance, const char* formals);
void DestroyBackAnnoInfo();

void AddTopLevelSubckt(const char* cardText);
void DestroyTopLevelSubcktList();

void AddGlobalSpiceNets(const char* name);
void DestroyGlobalSpiceNets();
bool IsGlobalSpiceNet(const char* name);
bool nodeNameComp(const char* name, const char* candidate);

// The deck's subcircuit instances (TopLevelSubckts, nested ones included, in order) that
// may be used in the circuit, with their pins and the nodes they were connected to; returns
// their number. The list lives until the next call. Installed as the raw writer's
// GetPlotSubcircuits.
int ListPlotSubcircuits(sCKTcircuit* ckt, const sPlotSubcircuit** list);

// Whether current names a current accessor of a device whose name begins with letter
// (lower case). Defined by the expression parser (inpptree.cpp).
bool isDeviceCurrent(const char* current, char letter);

}  // namespace SPICE_NS

// Pass 2 of the deck and the element card parsers.
//
// Pass 2 turns the cards of a deck whose models are registered into device instances and
// hands the dot cards to the dot-command parser. Each element parser reads one card: it
// interns the device name, enters the nodes, finds or makes the model, makes the instance,
// binds its terminals and reads the remaining parameters. Problems a card can be parsed past
// are joined into the card's error text; missing nodes and values stop the run.
#pragma once

#include "spice/precision.h"

#include "spice/inp/inpdot.h"  // INP2dot
#include "spice/inp/inppas.h"  // IsDotEndCard
#include "spice/shared/precond/precond.h"  // GetEquField (global namespace, shared by both solvers)

struct sCard;

namespace SPICE_NS {

struct sCKTcircuit;
struct sCKTnode;
struct sGENinstance;
struct sGENmodel;
struct sINPtables;
struct sTSKtask;

// ---- Pass 2 -------------------------------------------------------------------------------

// Cards counted per first character (letters upper-cased) by the last pass 2.
extern int ComponentStatistics[256];
// Device cards parsed so far (reset by the deck hand-over; shown by its status text).
extern int ParsedComponents;
// Names of the devices dropped because all their pins were on one net; kept for the run.
extern char** IgnoredDeviceList;
extern int NignoredDevices;
extern int NmaxIgnoredDevices;

void INPpas2(sCKTcircuit* ckt, sCard* first, sINPtables* tab, sTSKtask* task);
// Comments the card out (and lists the device as ignored) when all its pins are on one net.
void CommentIfShorted(char* cardText);
bool IsGround(const char* name);

void ClearIgnoredDeviceList();
void AddToIgnoredDeviceList(const char* name);
bool IsOnIgnoredDeviceList(const char* name);

void DumpComponentStatistics();
void DumpComponentStatistics(int* counts);
// A deck of current sources only is refused.
void CheckComponentStatistics();

bool IsMachineCard(const char* text);
bool IsEndMachineCard(const char* text);
bool IsStateCard(const char* text);
bool IsRuleCard(const char* text);
bool IsOutputCard(const char* text);
sCard* EndMachineCard(sCard* card);
// "zeroth", "first", "second", "third", else "<n>th" (static buffer).
const char* ordinalAdjective(int n);

// ---- Element cards ------------------------------------------------------------------------

// Expected model types, each ended by -1.
extern const int CAPtypes[], DIOtypes[], JFETtypes[], LTRAtypes[], CPLtypes[], BJTtypes[],
    REStypes[], SWtypes[], Utypes[], CSWtypes[], TXLtypes[], MEStypes[];

// The new instance, or null when the card named a model of the wrong family (or repeats the
// name of an existing device).
sGENinstance* INP2R(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2C(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2L(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2K(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2V(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2I(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2E(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2F(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2G(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2H(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2B(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2S(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2W(sCKTcircuit* ckt, sINPtables* tab, sCard* card);

// The semiconductor, special-function and line parsers, defined with their families once
// those are built; each family's registration record (ckt/devfamily.h) names its parser.
sGENinstance* INP2D(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2J(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2M(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2Q(sCKTcircuit* ckt, sINPtables* tab, sCard* card, sCKTnode* ground);
sGENinstance* INP2Z(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2A(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2A0(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2O(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2P(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2T(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2U(sCKTcircuit* ckt, sINPtables* tab, sCard* card);
sGENinstance* INP2Y(sCKTcircuit* ckt, sINPtables* tab, sCard* card);

// Fatal "%c%s: Missing node(s)." when the token is null or empty.
void InsistNodeNotMissing(const char* token, const char* deviceName);
// Fatal error with format (one %s: the device name, first letter upper case) when the token
// is null or empty.
void InsistNotMissing(const char* token, const char* format, const char* deviceName);
bool TypeInList(int type, const int* list);
// A parallel multiplier written as x followed by digits only, or null.
const char* FindXmult(const char* text);
// Rewrites such a multiplier as m= in the card text and moves *line to the same place.
void ConvertXtoM(char** cardText, const char** line);
bool ChargeExpressionIsPresent(const char* text);
bool ResistanceExpressionIsPresent(const char* text);
bool IsAnonLinearExpression(const char* text);
bool NextNonSpaceIsEqualSign(const char* text);

// The default model of a card kind, made on first use in its slot of the tables.
sGENmodel* INPdefaultModel(sCKTcircuit* ckt, sINPtables* tab, sGENmodel** slot, int type,
                           const char* name);

// A card that a family's setup generated (the parallel capacitor of a behavioral source),
// parsed as an element card of the running circuit through its letter's family; the card
// lives for the step. The new instance, or null when there is no running circuit to parse
// into or the card was refused.
sGENinstance* INPgeneratedCard(sCKTcircuit* ckt, const char* text);

// ---- Services of other parts that pass 2 and the parsers call ------------------------------

// State machines: the card that closes the block, or null.
sCard* ParseMachine(sCKTcircuit* ckt, sINPtables* tab, sCard* opening);
// Node count of a card letter; 0 for none, -1 for an unknown letter.
int inp_numnodes(char letter);
// Fatal "Unknown SPICE device type ..." for the card text.
void UnknownSpiceDeviceError(const char* cardText);
bool CAPvariableTypeIsValid(const char* word);
bool ASRCvariableTypeIsValid(const char* word);

// A value for messages with an engineering suffix: "0", "2.2u" (or the micro sign), "1.5K".
void EngineeringFormat(char* buffer, double value);

}  // namespace SPICE_NS

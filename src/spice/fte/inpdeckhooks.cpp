// Weak stand-ins for the card rewrites (see inpdeckhooks.h): no card is rewritten until the
// rewrites' own definitions replace these at link time.
#include "spice/fte/inpdeckhooks.h"

#define WEAK __attribute__((weak))

WEAK char* PreconditionASRCs(const char*) { return nullptr; }
WEAK char* PreconditionNLCs(const char*) { return nullptr; }
WEAK char* PreconditionRs(const char*) { return nullptr; }
WEAK char* ValueTranslate(const char*) { return nullptr; }
WEAK char* TableTranslate(const char*) { return nullptr; }
WEAK char* LaplaceTranslate(char*) { return nullptr; }
WEAK char* FreqLookupTblTranslate(char*) { return nullptr; }
WEAK char* PreconditionLaplace(char*) { return nullptr; }

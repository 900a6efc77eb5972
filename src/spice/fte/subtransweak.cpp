// Stand-in for the current-name test of the expression lexer, used by the name translation
// of expanded bodies until the lexer is linked (its definition replaces this one).
#include "spice/precision.h"

#include <cstring>
#include <initializer_list>

#include "spice/fte/subckt.h"

namespace SPICE_NS {

__attribute__((weak)) bool isDeviceCurrent(const char* current, char letter) {
    if (!current) return false;
    auto any = [current](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (std::strcmp(current, n) == 0) return true;
        return false;
    };
    switch (letter) {
    case 'a':
        return any({"i1", "i2", "i6", "i7", "i8"});
    case 'b': case 'c': case 'd': case 'e': case 'f': case 'g': case 'h': case 'i': case 'l':
    case 'r': case 's': case 'v': case 'w':
        return any({"i"});
    case 'j': case 'z':
        return any({"id", "ig", "is"});
    case 'm':
        return any({"id", "ig", "is", "ib"});
    case 'q':
        return any({"ic", "ib", "ie"});
    case 't':
        return any({"i1", "i2", "iint1", "iint2"});
    default:
        return false;
    }
}

}  // namespace SPICE_NS

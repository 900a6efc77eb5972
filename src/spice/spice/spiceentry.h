// The simulator entries for callers outside the simulator.
//
// SpiceMain is the double-precision simulator, SpiceMainL the extended-precision one (the
// "Alternate Solver"); both take the same arguments and return the same result codes. Only
// the builds configured are linked: calling SpiceMainL needs the extended build.
#pragma once

namespace normal {
int SpiceMain(int argc, const char* const* argv);
}
namespace alternate {
int SpiceMain(int argc, const char* const* argv);
}

inline int SpiceMain(int argc, const char* const* argv) { return normal::SpiceMain(argc, argv); }
inline int SpiceMainL(int argc, const char* const* argv) {
    return alternate::SpiceMain(argc, argv);
}

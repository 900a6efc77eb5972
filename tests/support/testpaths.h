// Where a test, benchmark or fuzz target finds the source tree's files, its build folder and
// the corvena program. The paths are known when the build folder is configured, not when a
// test is compiled, so that a checkout in another folder compiles the tests to the same code.
#pragma once

namespace testpaths {

// tests/fixtures of the source tree: the CORVENA_FIXTURES environment variable (set by ctest
// for every test) when it is not empty, else the folder this build was configured from.
const char* Fixtures();
// The root of the source tree.
const char* SourceDir();
// The build folder.
const char* BinaryDir();
// The corvena program of this build.
const char* Exe();

}  // namespace testpaths

/*
 * Registers the schematic tests' shared environment with GoogleTest before main runs.
 */
#include "schematic_env.h"

namespace {
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new schtest::Environment);
}

/*
 * Registers the attribute and symbol-library set-up before any test runs.
 */
#include "editors_env.h"

namespace {
// googletest takes ownership; never delete it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new edtest::Environment);
}

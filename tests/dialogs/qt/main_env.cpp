/*
 * Registers the shared environment during static initialisation, before the tests run; GoogleTest
 * owns it.
 */
#include "dialogs_env.h"

namespace {
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new dlgtest::Environment);
}

// The trash list of a test that calls the parser's pieces outside a run: what they register
// for their step is freed when the test ends, as a run frees it at the end of each step.
#pragma once

#include "spice/shared/log/spicelog.h"

class StepTrash {
public:
    StepTrash() = default;
    StepTrash(const StepTrash&) = delete;
    StepTrash& operator=(const StepTrash&) = delete;
    ~StepTrash() { FreeTrash(); }
};

// Which parameter values belong to each run of a .step sweep. The raw file does not say; the
// run's log has one ".step " line per run, read back into this table.
#pragma once

struct sStepInfo {
    int nParams;    // stepped parameters, 1 to 6
    int nRuns;      // runs recorded
    char** names;   // nParams owned texts
    double* values; // nRuns·nParams: parameter p of run r at r·nParams + p
};

// The ".step " lines of a text file (the run's log); null when the file cannot be opened or
// holds no such line.
sStepInfo* ReadSteps(const char* path);
// One log line's text after ".step ": the first creates the table, each later one adds a run.
void ParseOneStep(sStepInfo** info, const char* text);
// "R=1K Cload=10p  (Run: 1/3)" for run 0 of 3; a static buffer that the next call overwrites.
const char* StepInfoStr(sStepInfo* info, long run);
void DestroyStepInfo(sStepInfo* info);

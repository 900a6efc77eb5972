// The export of chosen traces of a data set to a text table: a header line of names, then one
// line per point with the scale and the traces' values separated by tabs; before each step's
// rows of a stepped run a line naming the step; complex data as dB and degrees or as real and
// imaginary parts. A trace is a variable of the data set or a plot expression of the viewer.
#pragma once

#include <string>
#include <vector>

class CRawSimDataSet;
struct sStepInfo;

// The name the file field proposes: the data file's path with a final ".raw" (any case)
// replaced by ".txt", or ".txt" appended.
std::string DefaultExportName(const char* rawPath);

// The checks before an export, in their order.
struct ExportCheck {
    enum Kind { Export, Message, AskOverwrite, NothingToExport } kind = Export;
    std::string text;  // the message or the question
    std::string path;  // the file name trimmed and with "~" expanded
};
// offered: names in the list; selected: how many are selected; confirmed: the user has already
// answered the overwrite question with yes.
ExportCheck CheckExport(size_t offered, size_t selected, const std::string& fileField,
                        bool confirmed);

// Writes the table. Complex format 0: "(<dB>dB,<degrees>°)", 1: "<re>,<im>". With a step
// table every step is written, each after its "Step Information" line; without one only the
// first. Returns "" or the message that stopped it.
std::string ExportWaveformData(CRawSimDataSet* set, const std::vector<std::string>& names,
                               const std::string& path, int complexFormat, sStepInfo* steps);

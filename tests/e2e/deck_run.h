// One batch run of a netlist text in a fresh folder, with its log and raw file.
#pragma once

#include <fstream>
#include <string>

#include "run_program.h"
#include "waveform/rawfile.h"

namespace e2e {

struct DeckRun {
    TempDir dir;
    int status = -1;
    std::string log;
    RawFile raw;
    bool opened = false;  // the raw file opened
    // Runs the text as name.cir in a fresh folder.
    DeckRun(const std::string& name, const std::string& text) {
        std::ofstream(dir.path() / (name + ".cir")) << text;
        status = RunProgram(dir.path(), {"-b", name + ".cir"}).status;
        log = ReadFile(dir.path() / (name + ".log"));
        opened = raw.Open((dir.path() / (name + ".raw")).string());
    }
};

}  // namespace e2e

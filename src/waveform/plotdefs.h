// The plot definitions: the user's .param and .func cards for plot expressions, kept in one
// text file, "~/Documents/Corvena/plot.defs". CParamServ reads the file into a parameter
// table on demand and hands every compile a copy of it; one global instance, Pserver, serves
// the whole program.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "waveform/plotparams.h"

class CParamServ {
public:
    CParamServ();
    ~CParamServ();
    CParamServ(const CParamServ&) = delete;
    CParamServ& operator=(const CParamServ&) = delete;

    // Frees both card lists and the table.
    void DestroyData();
    // The next use reads the file again.
    void InvalidateDatabase();
    // Shows the file in the program's editor (OpenEditor), creating it first with its
    // comment header when it does not exist. False (after the alert "Trouble creating
    // file:\n  %s") when it cannot be created.
    bool OpenDatabase();
    // Brings the table up to date with the file.
    void UpdateDatabase();
    // Reads the file's .param and .func cards into the two card lists.
    void ReadParamDataBase();
    // Puts a card made from the line (cut before its first ';', trailing white space removed)
    // in front of the list.
    static void AddCard(std::vector<std::string>& list, const char* line);
    // A new copy of the table (the ending entry included), after UpdateDatabase; null when
    // there is no table. The copy owns its texts (free it with DestroyPlotParamTable): a
    // .meas compile on the simulation thread may hold it while the main thread reloads the
    // file. Safe to call from any thread.
    sPlotParam* GetParamTbl();

    // The file's path, the tilde expanded (HOME).
    static std::string Path();

    bool m_loaded = false;
    std::vector<std::string> m_params;  // .param cards, in the reverse order of the file
    std::vector<std::string> m_funcs;   // .func cards, in the reverse order of the file
    sPlotParam* m_table = nullptr;
    char* m_error = nullptr;  // message of the last build of the table, or null

    // The windowed program installs these. OpenEditor shows a file in the text editor;
    // SaveIfEdited saves it when it is open with unsaved edits and says whether it did;
    // Alert shows an application-modal alert. Null hooks do nothing.
    static void (*OpenEditor)(const char* path);
    static bool (*SaveIfEdited)(const char* path);
    static void (*Alert)(const char* text);

private:
    void UpdateLocked();
    std::mutex m_lock;  // the compiles of .meas run on the simulation thread
};

extern CParamServ Pserver;

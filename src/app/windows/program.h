// The windowed program: the application object, the document types, the launch with the user
// defaults, the documents named on the command line or the start-up window, and the event loop.
#pragma once

#include <string>

class Document;

// Registers the document classes this program has (schematics, netlists, logs) with the controller.
void RegisterDocumentTypes();

// What the launch needs once the application object exists: the main-thread calls, the alerts
// of the simulation server, the recent list in the user defaults.
void InstallWindowedServices();

// Start-up as the windowed program runs it, the application object made: the schematic
// font's width table is measured with the windows' font (FontMeasure is installed before
// RunStartUp fills it), and the folder the program was started in is kept for the files named
// on the command line. Returns RunStartUp's answer.
bool WindowedStartUp(int argc, char** argv, int* status);

// Runs the windowed program after start-up, in the application object that exists; returns
// the exit status.
int RunWindowedProgram(int argc, char** argv);

// The whole windowed program (main): a batch run (-b with a netlist) as corvena runs it, with
// no display; otherwise the application object, WindowedStartUp and RunWindowedProgram.
int WindowedMain(int argc, char** argv);

// A file named on the command line: as it stands when absolute, else in the folder the program
// was started in.
std::string CommandLineFilePath(const std::string& name);

// Opens a file named on the command line (its path made by CommandLineFilePath): a netlist
// that does not exist yet (in a folder that does) opens as a new, empty netlist of that name,
// written at its first save; anything else as FindOrOpenDocument opens it, null with *error
// ("... does not exist." for another missing file).
Document* OpenCommandLineFile(const std::string& path, std::string* error);

// The windowed program: the application object, the document types, the launch with the user
// defaults, the documents named on the command line or the start-up window, and the event loop.
#pragma once

// Registers the document classes this program has (netlists, logs) with the controller.
void RegisterDocumentTypes();

// What the launch needs once the application object exists: the main-thread calls, the alerts
// of the simulation server, the recent list in the user defaults.
void InstallWindowedServices();

// Runs the windowed program after start-up; returns the exit status.
int RunWindowedProgram(int argc, char** argv);

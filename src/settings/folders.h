// The process-wide folders of the program and their first-use copies.
//
// On Linux the folders follow the desktop conventions:
//   documents  $XDG_DOCUMENTS_DIR (or ~/Documents) followed by "Corvena/"
//   library    $XDG_DATA_HOME/corvena/ (default ~/.local/share/corvena/)
//   Contents   the installation's folder: the folder above the executable's bin/ folder, or
//              the source tree's root for a program run from its build folder.
// Every path here fits the program's 1024-character buffers; a folder whose path (with its
// longest suffix) would not fit is left unset and nothing is made for it.
#pragma once

#include "foundation/dstring.h"

#include <string>

constexpr size_t kPathBuffer = 1024;

// The installation's "Contents" folder, without trailing '/'.
extern char m_TopDir[kPathBuffer];
// The user's document folder of the program (ends in '/'), and its examples/ folder.
extern DString UsrDocumentsDirectory;
extern DString UsrDocExamplesDirectory;
// The user's library folder (ends in '/'), and its lib/ folder.
extern DString UserLibraryDirectory;
extern DString UserLibLibraryDirectory;
// Subcircuit and component-database folders, and the eight component databases.
extern char m_SubDir[kPathBuffer];
extern char m_CmpDir[kPathBuffer];
extern char m_BjtLib[kPathBuffer], m_DioLib[kPathBuffer], m_JfetLib[kPathBuffer],
    m_MosLib[kPathBuffer], m_CapLib[kPathBuffer], m_IndLib[kPathBuffer], m_BeadLib[kPathBuffer],
    m_ResLib[kPathBuffer];
// The symbol library root.
extern char VRKsymbolPath[kPathBuffer];

// Flags of the command line and of the start-up.
extern bool MirroredToProjector;  // "~/MIRRORED_TO_PROJECTOR" exists: wider waveform cursors
extern bool AuthorRelease;        // -AuthorRelease: the maintainer run
extern bool SoftwareUpdated;      // -SoftwareUpdated: the first start after a software update

// The home folder: $HOME, else the password database's entry; "" when neither is known.
std::string HomeDirectory();
// A leading "~" replaced by the home folder.
std::string TildeExpand(const std::string& path);

// The installation folder for an executable at exePath (an absolute path): the parent of its
// folder when that folder is named "bin", else sourceRoot when it is given and is a folder,
// else the executable's own folder. No trailing '/'.
std::string ContentsDirectoryFor(const std::string& exePath, const char* sourceRoot);

// What the first-use copies did.
struct FolderSetup {
    bool copiedExamples = false;  // Contents/examples copied to the documents folder
    bool copiedLib = false;       // Contents/lib copied to the library folder
};

// Sets m_TopDir from the executable's path, makes the document and library folders with their
// missing parents, copies the installation's examples/ and lib/ into them when the user has
// none yet, and sets the library paths (symbol, subcircuit, component-database folders and the
// eight databases). A copy is made into a temporary sibling and renamed into place once
// complete, so an interrupted first start leaves no half folder behind. Failures are not
// reported: later file operations fail on their own.
FolderSetup SetUpFolders(const std::string& exePath, const char* sourceRoot);

// Sets the library paths from a library root (the folder holding sym/, sub/ and cmp/):
// m_SubDir, m_CmpDir and the eight databases. False, changing nothing, when a path would not
// fit.
bool SetLibraryPaths(const std::string& libRoot);

// The symbol folder is missing and no -b was given: the windowed program asks for one
// ("Trouble finding symbol directory.\nPlease specify a direcotry to use.") once its event loop
// runs. Set by start-up.
extern bool SymbolFolderChooserWanted;
// The chooser's confirmed answer: the chosen folder becomes the symbol root, its parent the
// library root (sub/, cmp/ and the eight databases). False, changing nothing, when a path
// would not fit. The caller then resets the symbol list and closes the open schematics.
bool SymbolFolderChosen(const std::string& folder);

// The working directory of the windowed program: the document folder when it exists, else
// ~/Documents/, else the home folder.
std::string WorkingDirectoryChoice();

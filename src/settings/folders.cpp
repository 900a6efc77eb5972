/*
 * Works out where the installation, the user's documents and the symbol library lie, and keeps the
 * answers in process-wide variables. SetUpFolders handles the installation first, because both
 * first-use copies read from m_TopDir, then the documents, then the library. SetLibraryPaths
 * derives the sub, cmp and database paths from one library root; SetUpFolders and
 * SymbolFolderChosen both go through it. Base paths are measured with Fits beforehand, since Store
 * cuts an overlong text without any sign.
 */
#include "settings/folders.h"

#include "foundation/miscutil.h"
#include "foundation/missinglink.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

char m_TopDir[kPathBuffer];
DString UsrDocumentsDirectory;
DString UsrDocExamplesDirectory;
DString UserLibraryDirectory;
DString UserLibLibraryDirectory;
char m_SubDir[kPathBuffer];
char m_CmpDir[kPathBuffer];
char m_BjtLib[kPathBuffer], m_DioLib[kPathBuffer], m_JfetLib[kPathBuffer], m_MosLib[kPathBuffer],
    m_CapLib[kPathBuffer], m_IndLib[kPathBuffer], m_BeadLib[kPathBuffer], m_ResLib[kPathBuffer];
char VRKsymbolPath[kPathBuffer];

bool SymbolFolderChooserWanted = false;
bool MirroredToProjector = false;
bool AuthorRelease = false;
bool SoftwareUpdated = false;

namespace {

// Room kept for the longest name joined to a folder of the program ("lib/cmp/standard.bead",
// "examples/" and the like).
constexpr size_t kLongestSuffix = 40;

// With a 1024-byte buffer the longest path accepted has 983 characters: 983 + 40 leaves one byte
// for the terminator. A suffix longer than kLongestSuffix would break this margin.
bool Fits(const std::string& path) { return path.size() + kLongestSuffix < kPathBuffer; }

void Store(char* buffer, const std::string& text) {
    snprintf(buffer, kPathBuffer, "%s", text.c_str());
}

// An empty path would turn into "/", the file system root, which is why XdgFolder tests the home
// folder for empty before calling this.
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// An XDG variable's value when it is set to an absolute path (relative values are invalid by
// the convention and ignored), else the fallback below the home folder.
std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = getenv(variable);
    if (value && value[0] == '/') return WithSlash(value);
    std::string home = HomeDirectory();
    if (home.empty()) return std::string();
    return WithSlash(WithSlash(home) + fallback);
}

// Copies the folder from to the new path to: into a temporary sibling first, renamed once
// the whole tree is there. Symbolic links are copied as links.
bool CopyFolder(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!fs::is_directory(from, ec)) return false;
    // Without trimming, "lib/" plus the suffix would name an entry inside the target folder
    // instead of one beside it. A sibling also stays in the same parent directory, so the rename
    // only changes a name.
    std::string target = to;
    while (!target.empty() && target.back() == '/') target.pop_back();
    // A name of this process's own: two first starts at once each copy into their own folder,
    // and the one that renames second finds the folder there and drops its copy.
    std::string partial = target + ".partial-" + std::to_string(getpid());
    // Process numbers are reused, so an interrupted earlier run may have left a folder of this
    // very name; its files must not mix with the new copy.
    fs::remove_all(partial, ec);
    fs::copy(from, partial, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    // rename fails when the target already exists with contents, so a folder that another process
    // finished first is kept and this copy is removed.
    if (ec || rename(partial.c_str(), target.c_str()) != 0) {
        fs::remove_all(partial, ec);
        return false;
    }
    return true;
}

}  // namespace

std::string HomeDirectory() {
    const char* home = getenv("HOME");
    // HOME set to an empty string counts as unset and falls through to the password database.
    if (home && home[0]) return home;
    if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return std::string();
}

std::string TildeExpand(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    return HomeDirectory() + path.substr(1);
}

std::string ContentsDirectoryFor(const std::string& exePath, const char* sourceRoot) {
    fs::path exe(exePath);
    fs::path folder = exe.parent_path();
    std::string result;
    std::error_code ec;
    // "/opt/app/bin/prog" gives "/opt/app", and this test wins even when sourceRoot is given. The
    // trimming loop below stops at one character, so an executable in "/bin" yields "/" and not an
    // empty path.
    if (folder.filename() == "bin" && folder.has_parent_path())
        result = folder.parent_path().string();
    else if (sourceRoot && sourceRoot[0] && fs::is_directory(sourceRoot, ec))
        result = sourceRoot;
    else
        result = folder.string();
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

bool SetLibraryPaths(const std::string& libRoot) {
    // The check comes before the first Store, so a refused root leaves the previous paths as they
    // were.
    if (!Fits(libRoot)) return false;
    std::string cmp = JoinPath(libRoot.c_str(), "/cmp", nullptr);
    Store(m_SubDir, JoinPath(libRoot.c_str(), "/sub", nullptr));
    Store(m_CmpDir, cmp);
    Store(m_BjtLib, JoinPath(cmp.c_str(), "standard.bjt", nullptr));
    Store(m_DioLib, JoinPath(cmp.c_str(), "standard.dio", nullptr));
    Store(m_JfetLib, JoinPath(cmp.c_str(), "standard.jft", nullptr));
    Store(m_MosLib, JoinPath(cmp.c_str(), "standard.mos", nullptr));
    Store(m_CapLib, JoinPath(cmp.c_str(), "standard.cap", nullptr));
    Store(m_IndLib, JoinPath(cmp.c_str(), "standard.ind", nullptr));
    Store(m_BeadLib, JoinPath(cmp.c_str(), "standard.bead", nullptr));
    Store(m_ResLib, JoinPath(cmp.c_str(), "standard.res", nullptr));
    return true;
}

FolderSetup SetUpFolders(const std::string& exePath, const char* sourceRoot) {
    FolderSetup done;
    std::string top = ContentsDirectoryFor(exePath, sourceRoot);
    m_TopDir[0] = 0;
    // A top folder that does not fit leaves m_TopDir empty, and an empty m_TopDir switches off
    // both copies further down.
    if (Fits(top)) Store(m_TopDir, top);

    // Cleared first, so that a folder skipped below reads as unset and not as the value of an
    // earlier call.
    UsrDocumentsDirectory.Set(nullptr);
    UsrDocExamplesDirectory.Set(nullptr);
    std::string documents = XdgFolder("XDG_DOCUMENTS_DIR", "Documents");
    // The complete path is measured before any directory is made, so a path that is too long
    // creates nothing on disk.
    if (!documents.empty() && Fits(documents + "Corvena/")) {
        TryToMakeDirectoryIfNotPresent(documents.c_str(), nullptr);
        documents += "Corvena/";
        TryToMakeDirectoryIfNotPresent(documents.c_str(), nullptr);
        UsrDocumentsDirectory.Set(documents.c_str());
        std::string examples = documents + "examples/";
        UsrDocExamplesDirectory.Set(examples.c_str());
        // Any existing examples folder suppresses the copy, even an empty one, so the user's edits
        // are never overwritten. The path above is set whether or not the copy succeeds.
        if (!DirectoryExists(examples.c_str()) && m_TopDir[0])
            done.copiedExamples = CopyFolder(JoinPath(m_TopDir, "/examples", nullptr), examples);
    }

    UserLibraryDirectory.Set(nullptr);
    UserLibLibraryDirectory.Set(nullptr);
    m_SubDir[0] = m_CmpDir[0] = VRKsymbolPath[0] = 0;
    std::string data = XdgFolder("XDG_DATA_HOME", ".local/share");
    // Only the part up to "lib/" is measured; the margin in Fits covers the longer names that are
    // joined to it, such as "/lib/sym".
    if (!data.empty() && Fits(data + "corvena/lib/")) {
        TryToMakeDirectoryIfNotPresent(data.c_str(), nullptr);
        data += "corvena/";
        TryToMakeDirectoryIfNotPresent(data.c_str(), nullptr);
        UserLibraryDirectory.Set(data.c_str());
        std::string lib = data + "lib/";
        UserLibLibraryDirectory.Set(lib.c_str());
        if (!DirectoryExists(lib.c_str()) && m_TopDir[0])
            done.copiedLib = CopyFolder(JoinPath(m_TopDir, "/lib", nullptr), lib);
        // Set even when the copy failed or was not needed, so the paths can name folders that do
        // not exist.
        SetLibraryPaths(JoinPath(data.c_str(), "/lib", nullptr));
        Store(VRKsymbolPath, JoinPath(data.c_str(), "/lib/sym", nullptr));
    }
    return done;
}

// Choosing "/home/u/lib/sym/" makes "/home/u/lib" the library root, so sub and cmp are expected
// beside the chosen folder. VRKsymbolPath keeps the choice as given, with its trailing '/'.
bool SymbolFolderChosen(const std::string& folder) {
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (!Fits(root)) return false;
    std::string symbols = root;
    size_t cut = root.find_last_of('/');
    root = cut == std::string::npos ? std::string() : root.substr(0, cut);
    // SetLibraryPaths can refuse, so VRKsymbolPath is stored only after it has agreed; otherwise
    // the symbol root and the library paths could belong to different libraries.
    if (!SetLibraryPaths(root)) return false;
    Store(VRKsymbolPath, folder);
    return true;
}

std::string WorkingDirectoryChoice() {
    // m_len is tested first because an unset document folder has no text to look up. The last
    // fallback, the home folder, is returned without an existence check.
    if (UsrDocumentsDirectory.m_len && DirectoryExists(UsrDocumentsDirectory.str()))
        return UsrDocumentsDirectory.str();
    std::string documents = TildeExpand("~/Documents/");
    if (DirectoryExists(documents.c_str())) return documents;
    return TildeExpand("~/");
}

// Start-up: the installation folder, the user's folders and their first-use copies, the flags,
// the font-width table and the machine's facts, and batch mode without a display.
#include "app/startup.h"
#include "app_fixture.h"
#include "foundation/engineering.h"
#include "schematic/attrdefs.h"
#include "settings/folders.h"
#include "settings/machine.h"
#include "settings/modeflags.h"
#include "spice/shared/run/runflags.h"
#include "testpaths.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

using namespace apptest;

// An installation with examples/ and lib/ (a symbol, a database and a link inside).
struct Installation {
    // Declared first because members are initialised in declaration order: inst and home are built
    // from tmp, and exe from inst.
    TempDir tmp;
    fs::path inst = tmp.path() / "inst";
    fs::path home = tmp.path() / "home";
    // Only a path; no executable is written there. The set-up takes the installation folder from
    // it by dropping bin/corvena.
    std::string exe = (inst / "bin" / "corvena").string();
    Installation() {
        WriteFile(inst / "examples" / "divider.cir", "* divider\n");
        WriteFile(inst / "examples" / "jigs" / "jig.asc", "Version 4\n");
        WriteFile(inst / "lib" / "sym" / "res.asy", "Version 4\r\n");
        WriteFile(inst / "lib" / "cmp" / "standard.dio", ".model D1 D\n");
        fs::create_symlink("res.asy", inst / "lib" / "sym" / "link.asy");
        // Only the bare home folder is made, so Documents and .local have to be created by the
        // set-up itself.
        fs::create_directories(home);
    }
};

TEST(StartUp, FirstStartMakesTheFoldersAndCopiesExamplesAndLibOnce) {
    Installation in;
    ScopedEnv home("HOME", in.home.string());
    ScopedEnv docs("XDG_DOCUMENTS_DIR", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);

    FolderSetup first = SetUpFolders(in.exe, nullptr);
    EXPECT_TRUE(first.copiedExamples);
    EXPECT_TRUE(first.copiedLib);
    EXPECT_EQ(std::string(m_TopDir), in.inst.string());
    const fs::path documents = in.home / "Documents" / "Corvena";
    const fs::path library = in.home / ".local" / "share" / "corvena";
    // These four folder strings end in '/', so a file name can be appended directly. m_TopDir
    // above and the symbol, sub and cmp paths below carry no trailing slash.
    EXPECT_EQ(UsrDocumentsDirectory.str(), documents.string() + "/");
    EXPECT_EQ(UsrDocExamplesDirectory.str(), documents.string() + "/examples/");
    EXPECT_EQ(UserLibraryDirectory.str(), library.string() + "/");
    EXPECT_EQ(UserLibLibraryDirectory.str(), library.string() + "/lib/");
    EXPECT_EQ(ReadFile(documents / "examples" / "jigs" / "jig.asc"), "Version 4\n");
    // The carriage return must survive: the files are copied byte for byte, without line-end
    // conversion.
    EXPECT_EQ(ReadFile(library / "lib" / "sym" / "res.asy"), "Version 4\r\n");
    // The link is copied as a link, not as the file it points to. Its target is the relative name
    // res.asy, so in the copy it leads to the copied symbol.
    EXPECT_TRUE(fs::is_symlink(library / "lib" / "sym" / "link.asy"));
    // An entry with .partial in its name would be a copy that never reached its final name.
    for (auto& e : fs::directory_iterator(library))
        EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();

    EXPECT_EQ(std::string(VRKsymbolPath), library.string() + "/lib/sym");
    EXPECT_EQ(std::string(m_SubDir), library.string() + "/lib/sub");
    EXPECT_EQ(std::string(m_CmpDir), library.string() + "/lib/cmp");
    // Of these eight databases the installation holds only standard.dio. The other paths are set
    // all the same, so a path here does not promise that its file exists.
    const std::pair<const char*, const char*> databases[] = {
        {m_BjtLib, "standard.bjt"}, {m_DioLib, "standard.dio"}, {m_JfetLib, "standard.jft"},
        {m_MosLib, "standard.mos"}, {m_CapLib, "standard.cap"}, {m_IndLib, "standard.ind"},
        {m_BeadLib, "standard.bead"}, {m_ResLib, "standard.res"}};
    for (const auto& [path, name] : databases)
        EXPECT_EQ(std::string(path), library.string() + "/lib/cmp/" + name);

    // The user's own changes survive a second start, which copies nothing.
    WriteFile(documents / "examples" / "divider.cir", "* mine\n");
    // The deleted database must stay deleted: an existing lib folder is not topped up file by
    // file, so a user can remove shipped files for good.
    fs::remove(library / "lib" / "cmp" / "standard.dio");
    FolderSetup second = SetUpFolders(in.exe, nullptr);
    EXPECT_FALSE(second.copiedExamples);
    EXPECT_FALSE(second.copiedLib);
    EXPECT_EQ(ReadFile(documents / "examples" / "divider.cir"), "* mine\n");
    EXPECT_FALSE(fs::exists(library / "lib" / "cmp" / "standard.dio"));
}

TEST(StartUp, FirstStartsAtTheSameTimeMakeOneWholeCopy) {
    Installation in;
    // The extra files lengthen the copy, which makes it likelier that the four processes are
    // inside it together.
    for (int i = 0; i < 200; i++)
        WriteFile(in.inst / "examples" / ("deck" + std::to_string(i) + ".cir"), std::string(2000, 'x'));
    ScopedEnv home("HOME", in.home.string());
    ScopedEnv docs("XDG_DOCUMENTS_DIR", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    std::vector<pid_t> children;
    for (int k = 0; k < 4; k++) {
        // Separate processes rather than threads, because the set-up fills globals such as
        // m_TopDir; each child has its own and they share only the disk.
        pid_t pid = fork();
        if (pid == 0) {
            SetUpFolders(in.exe, nullptr);
            // Ends the child here. If it returned from the test body instead, it would destroy its
            // copies of the fixture and environment guards and go on to run the remaining tests as
            // a second test program.
            _exit(0);
        }
        children.push_back(pid);
    }
    // The children must all have ended before the files are counted, or a copy still under way
    // could be seen. Their exit statuses are not looked at; the result on disk decides.
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    const fs::path examples = in.home / "Documents" / "Corvena" / "examples";
    int files = 0;
    for (auto& e : fs::recursive_directory_iterator(examples)) files += e.is_regular_file();
    EXPECT_EQ(files, 202);  // the 200 decks, divider.cir and jigs/jig.asc
    // Searches the folder above examples, since an unfinished copy would stand beside the final
    // folder and not inside it.
    for (auto& e : fs::directory_iterator(examples.parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
}

TEST(StartUp, XdgFoldersAreHonouredWhenAbsolute) {
    Installation in;
    ScopedEnv home("HOME", in.home.string());
    {
        // The inner block limits these two values to the first set-up. The application's folder is
        // spelled Corvena under the documents and corvena under the data folder.
        ScopedEnv docs("XDG_DOCUMENTS_DIR", (in.tmp.path() / "mydocs").string());
        ScopedEnv data("XDG_DATA_HOME", (in.tmp.path() / "mydata").string());
        SetUpFolders(in.exe, nullptr);
        EXPECT_EQ(UsrDocumentsDirectory.str(), (in.tmp.path() / "mydocs" / "Corvena").string() + "/");
        EXPECT_EQ(UserLibraryDirectory.str(), (in.tmp.path() / "mydata" / "corvena").string() + "/");
        EXPECT_TRUE(fs::exists(in.tmp.path() / "mydata" / "corvena" / "lib" / "sym" / "res.asy"));
    }
    // A relative value is not a valid XDG folder and is ignored.
    ScopedEnv docs("XDG_DOCUMENTS_DIR", "relative/docs");
    ScopedEnv data("XDG_DATA_HOME", "relative/data");
    // A second set-up in the same process replaces the folders of the first: both strings move
    // from mydocs and mydata back to the defaults under HOME.
    SetUpFolders(in.exe, nullptr);
    EXPECT_EQ(UsrDocumentsDirectory.str(), (in.home / "Documents" / "Corvena").string() + "/");
    EXPECT_EQ(UserLibraryDirectory.str(), (in.home / ".local/share/corvena").string() + "/");
}

TEST(StartUp, AChosenSymbolFolderSetsTheLibraryRoot) {
    // The sub and cmp folders are siblings of the chosen one. For /data/mylib/sym/ the root is
    // /data/mylib, so the trailing slash does not count as a further level, though the symbol path
    // keeps it.
    ASSERT_TRUE(SymbolFolderChosen("/data/mylib/sym/"));
    EXPECT_EQ(std::string(VRKsymbolPath), "/data/mylib/sym/");
    EXPECT_EQ(std::string(m_SubDir), "/data/mylib/sub");
    EXPECT_EQ(std::string(m_CmpDir), "/data/mylib/cmp");
    EXPECT_EQ(std::string(m_MosLib), "/data/mylib/cmp/standard.mos");
    // The name is 1101 characters long and is refused. A refusal must leave the earlier paths in
    // force, which the next line checks on m_SubDir.
    EXPECT_FALSE(SymbolFolderChosen("/" + std::string(1100, 'x')));
    EXPECT_EQ(std::string(m_SubDir), "/data/mylib/sub");
}

TEST(StartUp, TheInstallationFolder) {
    TempDir tmp;
    // A program in a bin folder belongs to the folder above it, and no source tree is needed to
    // tell.
    EXPECT_EQ(ContentsDirectoryFor("/opt/corvena/bin/corvena", nullptr), "/opt/corvena");
    // Run from a build: the source tree's root; without one, the executable's folder.
    EXPECT_EQ(ContentsDirectoryFor("/x/build/src/app/corvena", tmp.path().c_str()),
              tmp.path().string());
    // The source tree counts only if it exists. This one does not, so the result falls back to the
    // folder holding the executable.
    EXPECT_EQ(ContentsDirectoryFor("/x/build/src/app/corvena", "/no/such/folder"),
              "/x/build/src/app");
}

TEST(StartUp, UpdateLeftoversAreDeletedFromTheInstallationFolder) {
    Installation in;
    ScopedEnv home("HOME", in.home.string());
    // Has to run before the deletion: DeleteUpdateLeftovers takes no argument and works in the
    // installation folder set here.
    SetUpFolders(in.exe, nullptr);
    WriteFile(in.inst / "CorvenaAppUpdater", "x");
    WriteFile(in.inst / "CorvenaIV.dmg", "x");
    DeleteUpdateLeftovers();
    EXPECT_FALSE(fs::exists(in.inst / "CorvenaAppUpdater"));
    EXPECT_FALSE(fs::exists(in.inst / "CorvenaIV.dmg"));
    DeleteUpdateLeftovers();  // missing files are no error
}

TEST(StartUp, FlagsOfTheCommandLine) {
    TempDir tmp;
    ScopedEnv home("HOME", tmp.path().string());
    // Start-up changes the working directory to a folder under tmp. The old one is kept and put
    // back at the end, so that later tests do not run in a temporary folder.
    fs::path cwd = fs::current_path();
    struct Case {
        std::vector<const char*> argv;
        bool author, updated, mirrored;
    };
    // The mirrored mode comes from this file in the home folder and not from a flag, so all three
    // cases expect it.
    WriteFile(tmp.path() / "MIRRORED_TO_PROJECTOR", "");
    // -AuthorRelease must match in exact case, while -SoftwareUpdated is accepted in any. Each
    // start also sets both flags anew: the first case turns AuthorRelease on and the second
    // expects it off again.
    const Case cases[] = {
        {{"corvena", "-AuthorRelease"}, true, false, true},
        {{"corvena", "-authorrelease", "-SoftwareUpdated"}, false, true, true},
        {{"corvena", "-softwareupdated", "-b"}, false, false, true},  // -b last: no batch run
    };
    for (const Case& c : cases) {
        int status = -7;
        // False means that start-up did not finish the program's work and the caller carries on.
        // The status is not checked in that case.
        bool end = RunStartUp(int(c.argv.size()), c.argv.data(), &status);
        EXPECT_FALSE(end);
        // The chooser is wanted for a missing symbol folder unless -b is given.
        EXPECT_EQ(SymbolFolderChooserWanted,
                  std::string(c.argv.back()) != "-b" && !fs::is_directory(VRKsymbolPath));
        EXPECT_EQ(AuthorRelease, c.author) << c.argv[1];
        EXPECT_EQ(SoftwareUpdated, c.updated) << c.argv[1];
        EXPECT_EQ(MirroredToProjector, c.mirrored);
        // The working directory is the document folder.
        EXPECT_EQ(fs::current_path().string() + "/", UsrDocumentsDirectory.str());
    }
    // The attribute table is loaded once whatever the number of start-ups, with its ids found.
    EXPECT_GE(ATTR_VALUE, 0);
    EXPECT_GE(ATTR_SPICELINE, 0);
    // Taken after three starts and compared after a fourth; a table loaded again would have grown.
    const uint32_t defs = NsymbolAttributeDefs;
    int status = 0;
    const char* again[] = {"corvena"};
    RunStartUp(1, again, &status);
    EXPECT_EQ(NsymbolAttributeDefs, defs);
    fs::current_path(cwd);
    // These are globals of the whole test process, so they are cleared for the tests that follow.
    AuthorRelease = SoftwareUpdated = MirroredToProjector = false;
}

TEST(StartUp, FontWidthTable) {
    // Without a measuring function the built-in widths are used. Printable characters have a
    // width, digits share one, and control codes and bytes from 127 up stay at zero.
    RunFontLizard();
    EXPECT_GT(FontCharSize['W'], FontCharSize['i']);
    EXPECT_GT(FontCharSize[' '], 0.0f);
    EXPECT_FLOAT_EQ(FontCharSize['0'], FontCharSize['9']);
    for (int c : {0, 9, 10, 31, 127, 128, 0xB5, 255}) EXPECT_EQ(FontCharSize[c], 0.0f) << c;

    // With the GUI's font: every ASCII byte measured once, as a one-byte text at 33 points.
    static int calls;
    // Static because the measuring lambda captures nothing and could not reach ordinary locals.
    // Statics keep their values when the test is repeated, hence the explicit resets below.
    static bool wrongFont;
    calls = 0;
    wrongFont = false;
    RunFontLizard([](const char* family, double points, const char* text, int length) {
        calls++;
        if (std::string(family) != "Geneva" || points != 33.0 || length != 1) wrongFont = true;
        // A width that depends on the byte shows that each result lands in its own slot unscaled:
        // 'A' is 65, so its entry must be 32.5.
        return float(static_cast<unsigned char>(text[0])) / 2;
    });
    // Bytes 0 to 127 are measured, control codes included. Entries above that range are never
    // asked for and stay zero, as entry 200 shows.
    EXPECT_EQ(calls, 128);
    EXPECT_FALSE(wrongFont);
    EXPECT_EQ(FontCharSize['A'], 32.5f);
    EXPECT_EQ(FontCharSize[200], 0.0f);
    // Puts the built-in widths back, since the table is global and would otherwise keep the
    // made-up ones.
    RunFontLizard();
}

// The batch run's output names: the netlist's name less its extension, and a '.' in a folder
// name is no extension (d.x/netlist writes d.x/netlist.raw and d.x/netlist.log).
TEST(StartUp, BatchOutputIsNamedAfterTheNetlistsFileName) {
    EXPECT_EQ(BatchBaseName("d.x/netlist"), "d.x/netlist");
    EXPECT_EQ(BatchBaseName("d.x/netlist.cir"), "d.x/netlist");
    // Only the last extension goes: x.y.sp becomes x.y, and the dots in the folder names are left
    // alone.
    EXPECT_EQ(BatchBaseName("/a.b/c.d/x.y.sp"), "/a.b/c.d/x.y");
    EXPECT_EQ(BatchBaseName("plain"), "plain");
    EXPECT_EQ(BatchBaseName("a.cir"), "a");
}


// The paths on a command line are taken in the folder given (where the program was started);
// flags, absolute names and the value of a flag that names no file stay as they are.
TEST(StartUp, CommandLinePathsAreTakenInTheStartFolder) {
    struct Case {
        std::vector<const char*> argv;
        std::vector<std::string> resolved;
        std::vector<int> files;
    };
    // The resolved names and the file indices answer different questions. In the third case out.sp
    // is resolved as the value of -parseonly but is not listed as a file to open; in the second,
    // /abs/a.cir is listed but unchanged. A lone "-" counts as a file name, and an empty argument
    // is listed yet stays empty. Names are joined without tidying, so "../c.raw" becomes
    // /u/work/../c.raw.
    const Case cases[] = {
        {{"corvena", "hierarchy.asc", "fresh.cir"},
         {"corvena", "/u/work/hierarchy.asc", "/u/work/fresh.cir"}, {1, 2}},
        {{"corvena", "/abs/a.cir", "sub/b.asy", "../c.raw"},
         {"corvena", "/abs/a.cir", "/u/work/sub/b.asy", "/u/work/../c.raw"}, {1, 2, 3}},
        {{"corvena", "-SOI", "-b", "x.cir", "-parseonly", "out.sp"},
         {"corvena", "-SOI", "-b", "/u/work/x.cir", "-parseonly", "/u/work/out.sp"}, {3}},
        {{"corvena", "-KXRsim", "-", ""}, {"corvena", "-KXRsim", "/u/work/-", ""}, {2, 3}},
        {{"corvena", "-ParseOnly"}, {"corvena", "-ParseOnly"}, {}},
    };
    for (const Case& c : cases) {
        const int argc = int(c.argv.size());
        EXPECT_EQ(CommandLineInFolder(argc, c.argv.data(), "/u/work/"), c.resolved) << c.argv[1];
        // The folder may come with or without its trailing slash; the joined names must be the
        // same, with no doubled slash.
        EXPECT_EQ(CommandLineInFolder(argc, c.argv.data(), "/u/work"), c.resolved) << c.argv[1];
        EXPECT_EQ(CommandLineFiles(argc, c.argv.data()), c.files) << c.argv[1];
        // A folder that cannot be told leaves every name as it was given.
        EXPECT_EQ(CommandLineInFolder(argc, c.argv.data(), ""),
                  std::vector<std::string>(c.argv.begin(), c.argv.end()));
    }
}
TEST(StartUp, MachineFacts) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The expected count is that of the processors this process may run on, which can be fewer
    // than the machine has, for example under taskset.
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(AvailibleCPUs(), CPU_COUNT(&set));
    InitMemoryStatistics();
    const double bytes = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(MemoryStatistics[0], MemoryStatistics[1]);
    EXPECT_EQ(PhysicalMemory(), bytes);
}

// Runs the program with the environment given (nothing else), in dir; the exit status.
int RunProgramIn(const fs::path& dir, const std::vector<std::string>& env,
                 const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        // Every failure before the program starts ends the child with 127, so it cannot pass for
        // the 0 or 255 the tests expect.
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<char*> argv, envp;
        std::string exe = testpaths::Exe();
        argv.push_back(exe.data());
        // The copies are needed because execve takes pointers to non-const characters. They must
        // not be resized or destroyed once their data pointers have been collected.
        std::vector<std::string> a = args, e = env;
        for (auto& s : a) argv.push_back(s.data());
        for (auto& s : e) envp.push_back(s.data());
        // execve finds the end of each array by its null pointer, so both need one.
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // The program gets exactly the given environment and nothing inherited from the test run.
        // The call returns only if it fails, so the line after it is reached only then.
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    // Returns -1 if the fork or the wait fails or a signal ended the program. A real exit status
    // lies between 0 and 255, so a crash cannot be mistaken for one.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(StartUp, BatchModeInAFreshHomeWithoutADisplay) {
    TempDir tmp;
    const fs::path home = tmp.path() / "home";
    fs::create_directories(home);
    WriteFile(tmp.path() / "rc.cir", "* divider\nV1 in 0 2\nR1 in out 1k\nR2 out 0 1k\n.op\n.end\n");
    // No DISPLAY, no WAYLAND_DISPLAY, no XDG variables.
    const std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
    // The netlist is given relative to the folder the program starts in. The raw file and the log
    // must appear there too, although start-up moves to the document folder.
    EXPECT_EQ(RunProgramIn(tmp.path(), env, {"-b", "rc.cir"}), 0);
    EXPECT_TRUE(fs::exists(tmp.path() / "rc.raw"));
    EXPECT_NE(ReadFile(tmp.path() / "rc.log").find("solver = Normal"), std::string::npos)
        << ReadFile(tmp.path() / "rc.log");
    // The first start made the user's folders and copied the shipped examples.
    EXPECT_TRUE(fs::is_directory(home / "Documents" / "Corvena" / "examples"));
    // This example comes from the files shipped with the program under test, not from the small
    // installation the other tests build.
    EXPECT_TRUE(fs::exists(home / "Documents" / "Corvena" / "examples" / "divider.cir"));
    EXPECT_TRUE(fs::is_directory(home / ".local" / "share" / "corvena"));
    // A second start copies nothing over the user's changes.
    WriteFile(home / "Documents" / "Corvena" / "examples" / "divider.cir", "* mine\n");
    // The capital -B must start a batch run just as -b does.
    EXPECT_EQ(RunProgramIn(tmp.path(), env, {"-B", "rc.cir"}), 0);
    EXPECT_EQ(ReadFile(home / "Documents" / "Corvena" / "examples" / "divider.cir"), "* mine\n");
}

// A netlist whose file name begins with '-' runs as that netlist; none of its name is taken
// as one of the simulator's options. Options written after -b are a netlist's name too.
TEST(StartUp, BatchNetlistNamedLikeAnOptionRunsAsThatNetlist) {
    TempDir tmp;
    const fs::path home = tmp.path() / "home";
    fs::create_directories(home);
    const std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
    WriteFile(tmp.path() / "-o", "* divider\nV1 in 0 2\nR1 in out 1k\nR2 out 0 1k\n.op\n.end\n");
    // A bystander file: its text must be unchanged after the run, which shows that nothing was
    // written under the name -r.
    WriteFile(tmp.path() / "-r", "kept\n");
    // The name has no extension to drop, so the outputs are -o.raw and -o.log.
    EXPECT_EQ(RunProgramIn(tmp.path(), env, {"-b", "-o"}), 0) << ReadFile(tmp.path() / "-o.log");
    EXPECT_TRUE(fs::exists(tmp.path() / "-o.raw"));
    EXPECT_EQ(ReadFile(tmp.path() / "-r"), "kept\n");

    // `-b -r x.raw deck.cir` names the netlist "-r", which is no netlist: the log says so.
    WriteFile(tmp.path() / "deck.cir", "* divider\nV1 in 0 2\nR1 in 0 1k\n.op\n.end\n");
    // Removed so that the next run finds no netlist of that name; left in place, the file would
    // open and the expected message would not appear.
    fs::remove(tmp.path() / "-r");
    // The argument right after -b is the netlist, so deck.cir is not run even though it is a valid
    // one. A process returning -1 is seen as 255, because only the low eight bits of the status
    // are passed on.
    EXPECT_EQ(RunProgramIn(tmp.path(), env, {"-b", "-r", "x.raw", "deck.cir"}), 255);
    const std::string log = ReadFile(tmp.path() / "-r.log");
    EXPECT_NE(log.find("could not open file ./-r"), std::string::npos) << log;
    EXPECT_EQ(log.find("Internal Error"), std::string::npos) << log;
}

}  // namespace

namespace {

TEST(StartUp, NetlistModesOfTheKXRsimFlag) {
    struct Case {
        std::vector<const char*> argv;
        bool vrk, lvs, assura, apt, netlistOnly;
    };
    // Without -KXRsim the other flags have no effect. With it, any of -LVS, -ASSURA and -APT turns
    // on LVS and the netlist-only mode, and the last two also set their own flag. The order on the
    // command line does not matter.
    const Case cases[] = {
        {{"corvena", "-LVS"}, false, false, false, false, false},  // only with -KXRsim
        {{"corvena", "-kxrsim"}, true, false, false, false, false},
        {{"corvena", "-KXRsim", "-lvs"}, true, true, false, false, true},
        {{"corvena", "-ASSURA", "-KXRsim"}, true, true, true, false, true},
        {{"corvena", "-KXRsim", "-APT"}, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        // The modes are globals, so each case starts from the same state; otherwise a mode set by
        // one case could hide that the next failed to set it.
        VRK511 = LVS = ASSURA = APT = netlistonly = NoGreekMus = false;
        AutoCapDioIndTypes = true;
        // The alert is returned as text for the caller to show, and is empty when -KXRsim is not
        // given.
        std::string alert = SetNetlistModes(int(c.argv.size()), c.argv.data());
        EXPECT_EQ(alert, c.vrk ? "-KXRsim support is not yet implemented." : "") << c.argv[1];
        EXPECT_EQ(VRK511, c.vrk) << c.argv[1];
        EXPECT_EQ(AutoCapDioIndTypes, !c.vrk) << c.argv[1];
        EXPECT_EQ(LVS, c.lvs) << c.argv[1];
        EXPECT_EQ(ASSURA, c.assura) << c.argv[1];
        EXPECT_EQ(APT, c.apt) << c.argv[1];
        EXPECT_EQ(netlistonly, c.netlistOnly) << c.argv[1];
        EXPECT_EQ(NoGreekMus, c.netlistOnly) << c.argv[1];
    }
    // Restores the state the other tests start from, with automatic types on and every netlist
    // mode off.
    VRK511 = LVS = ASSURA = APT = netlistonly = NoGreekMus = false;
    AutoCapDioIndTypes = true;
}

TEST(StartUp, FlagsAreFoundWhereverTheyStand) {
    const char* argv[] = {"corvena", "x", "-B", "-soi", "-AuthorRelease"};
    // The result is the flag's index in argv, and 0 means not found; index 0 holds the program's
    // name, so it can never be a flag. The last argument asks for an exact match of case:
    // "authorrelease" is then not found, while "AuthorRelease" is found at 4.
    EXPECT_EQ(IsCmdLineFlag(5, argv, "b", false), 2);
    EXPECT_EQ(IsCmdLineFlag(5, argv, "SOI", false), 3);
    EXPECT_EQ(IsCmdLineFlag(5, argv, "authorrelease", true), 0);
    EXPECT_EQ(IsCmdLineFlag(5, argv, "AuthorRelease", true), 4);
    // With a count of 1 there is only the program's name, so nothing after it may be looked at.
    EXPECT_EQ(IsCmdLineFlag(1, argv, "x", false), 0);
}

}  // namespace

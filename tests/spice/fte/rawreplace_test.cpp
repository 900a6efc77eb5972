// A batch run that replaces the raw files of an earlier run writes over them and cuts them
// when it closes them: every run, ending well or failing, leaves the same files as a run that
// truncated them first, in the same files (inodes).
#include "spice/precision.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../entry_fixture.h"
#include "spice/ckt/cktdefs.h"
#include "spice/ckt/tskdefs.h"
#include "spice/fte/outplot.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/run/runflags.h"
#include "spice/spice/runstate.h"
#include "spice/spice/spicemain.h"

namespace fs = std::filesystem;
using namespace SPICE_NS;

namespace {

// One run to compare: stand is used only when fake is set, and sizeLimit counts bytes per file.
struct Case {
    const char* what;
    const char* deck;
    bool fake = false;
    FakeBehaviour stand{};
    bool text = false;             // the text format
    rlim_t sizeLimit = RLIM_INFINITY;  // the largest file the run may write (a full disk)
};

const char* const kRc =
    "* rc\nv1 in 0 pulse(0 1 0 1u 1u 20u 40u) ac 1\nr1 in a 1k\nc1 a 0 1n\nr2 a b 2k\n"
    "c2 b 0 2n\n";

class RawReplace : public EntryRunTest {
protected:
    RawReplace() : EntryRunTest("rawreplace") {}
    void TearDown() override {
        BatchMode = 0;
        EntryRunTest::TearDown();
    }

    // Runs the case in the folder and gives the raw files it left, dates taken out.
    std::map<std::string, std::string> Run(const Case& c, bool batch) {
        std::ofstream(dir_ / "t.cir") << c.deck;
        // Every run starts from the saved value, so whatever an earlier run left in DCOinfo does
        // not reach this one.
        DCOinfo = savedOp_;
        if (c.fake) {
            UseFake();
            Fake = c.stand;
        }
        BatchMode = batch ? 1 : 0;
        LogFilePtr = log_;
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is changed. The hard limit stays as it was, so the process may raise
        // the soft one again after the run. The limit holds for every file the process writes, so
        // it is put back as soon as SpiceMain returns.
        const rlimit saved = limit;
        limit.rlim_cur = c.sizeLimit;
        setrlimit(RLIMIT_FSIZE, &limit);
        // The switch for text stands last, so the argument count alone chooses the format: 5
        // passes "-a", 4 leaves it out.
        const char* args[] = {nullptr, "t.cir", "-r", "t.raw", "-a"};
        SpiceMain(c.text ? 5 : 4, args);
        setrlimit(RLIMIT_FSIZE, &saved);
        BatchMode = 0;
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name == "t.cir") continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            // Dates differ between two runs. Each is overwritten with as many dashes, up to the
            // end of its line, so "Date: Mon" becomes "Date: ---" and the file sizes can still be
            // compared.
            for (size_t at = bytes.find("Date: "); at != std::string::npos;
                 at = bytes.find("Date: ", at + 1))
                for (size_t i = at + 6; i < bytes.size() && bytes[i] != '\n'; i++) bytes[i] = '-';
            files[name] = std::move(bytes);
        }
        return files;
    }
    // Without this, files of the previous case would be gathered by the reference run and counted
    // as its own.
    void Clear() {
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != "t.cir") fs::remove(e.path());
    }
};

// Gives 0 when stat fails, so a file that has gone missing does not match the inode noted for it.
ino_t Inode(const fs::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(RawReplace, EveryRunLeavesTheFilesATruncatingRunLeaves) {
    // The cases keep bare pointers into these strings, so the strings must live until the loop is
    // done.
    const std::string tran = std::string(kRc) + ".tran 0.2u 200u\n.end\n";
    const std::string plain = std::string(kRc) + ".options plotwinsize=0\n.tran 0.2u 100u\n.end\n";
    const std::string ac = std::string(kRc) + ".ac dec 20 1 1g\n.end\n";
    const std::string dc = std::string(kRc) + ".dc v1 0 1 0.01\n.end\n";
    const std::string stepped =
        "* stepped\n.param r=1k\nv1 in 0 pulse(0 1 0 1u 1u 20u 40u)\nr1 in a {r}\nc1 a 0 1n\n"
        ".step param r 1k 3k 1k\n.tran 0.5u 100u\n.end\n";
    const std::string op = std::string(kRc) + ".op\n.end\n";
    const Case cases[] = {
        {"transient with its operating point file", tran.c_str()},
        {"transient without compression", plain.c_str()},
        {"small-signal sweep", ac.c_str()},
        {"dc sweep", dc.c_str()},
        {"stepped transient", stepped.c_str()},
        {"operating point", op.c_str()},
        {"closed plot, text", op.c_str(), true, {40, true, 0}, true},
        {"plot left open", op.c_str(), true, {40, false, 0}},
        {"plot left open, text", op.c_str(), true, {40, false, 0}, true},
        {"failure after some points", op.c_str(), true, {40, false, E_ITERLIM}},
        {"failure after some points, text", op.c_str(), true, {40, false, E_ITERLIM}, true},
        {"failure before any point", op.c_str(), true, {0, false, E_SINGULAR}},
        {"write failure in the transient", tran.c_str(), false, {}, false, 8000},
        {"write failure, text", op.c_str(), true, {2000, true, 0}, true, 30000},
    };
    // By default this signal kills the process at the size limit. When it is ignored, the write
    // fails with an error instead, which the run can then handle.
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        // The reference: a run outside batch mode in a folder emptied of earlier output.
        const auto expected = Run(c, false);
        ASSERT_TRUE(expected.count("t.raw")) << c.what;
        struct Older {
            const char* what;
            size_t extra;  // bytes beyond the new file's length, or 0 for a short file
        };
        // A longer old file must be cut: for 3000 new bytes it holds 253000. The short one, 7
        // bytes, must grow.
        for (const Older& older : {Older{"longer", 250000}, Older{"shorter", 0}}) {
            SCOPED_TRACE(older.what);
            std::map<std::string, ino_t> inodes;
            for (const auto& [name, bytes] : expected) {
                const size_t size = older.extra ? bytes.size() + older.extra : 7;
                // The temporary stream closes at the end of the statement, so the old file is
                // complete before its inode is noted. The filler shows up in the comparison if a
                // tail of it survives.
                std::ofstream(dir_ / name, std::ios::binary) << std::string(size, 'Z');
                inodes[name] = Inode(dir_ / name);
            }
            const auto got = Run(c, true);
            // Equal counts, with each expected name found below, mean that the run left no extra
            // file.
            ASSERT_EQ(got.size(), expected.size());
            for (const auto& [name, bytes] : expected) {
                SCOPED_TRACE(name);
                ASSERT_TRUE(got.count(name));
                EXPECT_EQ(got.at(name).size(), bytes.size());
                // Compared as a bool, so a mismatch does not print both files in full.
                EXPECT_TRUE(got.at(name) == bytes);
                // A new file renamed over the old one would have the right bytes but another
                // inode.
                EXPECT_EQ(Inode(dir_ / name), inodes[name]);
            }
        }
    }
    signal(SIGXFSZ, previous);
}

}  // namespace

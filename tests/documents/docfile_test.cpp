// Reading and writing document files: folders, binary data, unreadable and oversized files are
// refused with a message; saving replaces the file whole and keeps its permissions; a save that
// cannot be written leaves the old file as it was.
#include "documents/docfile.h"
#include "documents/netlisttext.h"
#include "testpaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Tmp {
    fs::path dir;
    Tmp() {
        char pattern[] = "/tmp/corvena-docsXXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Tmp() {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::string Write(const char* name, const std::string& bytes) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DocFile, BadInputIsRefusedWithAMessage) {
    Tmp t;
    std::string bytes, error;
    EXPECT_EQ(ReadDocumentFile(t.dir.string(), true, &bytes, &error), ReadStatus::kFailed);
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;

    std::string binary = t.Write("wave.cir", std::string("\x01\x02\0\x03", 4));
    EXPECT_EQ(ReadDocumentFile(binary, true, &bytes, &error), ReadStatus::kFailed);
    EXPECT_NE(error.find("binary data"), std::string::npos) << error;
    EXPECT_EQ(ReadDocumentFile(binary, false, &bytes, &error), ReadStatus::kOk);

    // A file larger than a document may be is refused from its size alone.
    std::string big = (t.dir / "big.cir").string();
    ASSERT_EQ(truncate(t.Write("big.cir", "x").c_str(), off_t(kMaxDocumentBytes + 1)), 0);
    EXPECT_EQ(ReadDocumentFile(big, true, &bytes, &error), ReadStatus::kFailed);
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_TRUE(bytes.empty());

    EXPECT_EQ(ReadDocumentFile(t.Write("empty.cir", ""), true, &bytes, &error), ReadStatus::kEmpty);
    EXPECT_EQ(ReadDocumentFile((t.dir / "missing.cir").string(), true, &bytes, &error),
              ReadStatus::kMissing);
    EXPECT_NE(CheckDocumentFile("/dev/null", nullptr), "");

    if (geteuid() != 0) {  // permissions do not bind the superuser
        std::string locked = t.Write("locked.cir", "* x\n");
        chmod(locked.c_str(), 0);
        EXPECT_EQ(ReadDocumentFile(locked, true, &bytes, &error), ReadStatus::kFailed);
        EXPECT_NE(error.find("Could not read"), std::string::npos) << error;
    }
}

TEST(DocFile, SavingReplacesWholeAndKeepsPermissions) {
    Tmp t;
    std::string p = t.Write("a.cir", "old text\n");
    chmod(p.c_str(), 0640);
    EXPECT_EQ(WriteDocumentFile(p, "new text\n"), "");
    EXPECT_EQ(Read(p), "new text\n");
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing is left beside it.
    int files = 0;
    for (auto& e : fs::directory_iterator(t.dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1);

    // A symbolic link stays a link; its target gets the text.
    std::string target = t.Write("target.cir", "t\n");
    fs::create_symlink(target, t.dir / "link.cir");
    EXPECT_EQ(WriteDocumentFile((t.dir / "link.cir").string(), "via link\n"), "");
    EXPECT_TRUE(fs::is_symlink(t.dir / "link.cir"));
    EXPECT_EQ(Read(target), "via link\n");

    EXPECT_NE(WriteDocumentFile((t.dir / "no/such/folder.cir").string(), "x"), "");
    EXPECT_NE(WriteDocumentFile(t.dir.string(), "x"), "");
}

TEST(DocFile, ReadOnlyFolderRefusesANewFile) {
    if (geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind the superuser";
    Tmp t;
    std::string existing = t.Write("kept.cir", "kept\n");
    chmod(t.dir.c_str(), 0555);
    EXPECT_NE(WriteDocumentFile((t.dir / "new.cir").string(), "x"), "");
    // An existing writable file in a read-only folder is written in place.
    EXPECT_EQ(WriteDocumentFile(existing, "changed\n"), "");
    EXPECT_EQ(Read(existing), "changed\n");
}

TEST(ExpandedListing, RunsTheBatchProgramWithoutAShell) {
    Tmp t;
    std::string netlist = t.Write("My Net;$(x).cir", "* listing\nR1 a 0 1k\nV1 a 0 1\n.op\n.end\n");
    std::string output = ExpandedListingPath(netlist);
    ASSERT_TRUE(RunExpandedListing(testpaths::Exe(), netlist, output));
    EXPECT_NE(Read(output).find("r1 a 0 1k"), std::string::npos);
    EXPECT_FALSE(RunExpandedListing((t.dir / "no-such-program").string(), netlist, output));
}

}  // namespace

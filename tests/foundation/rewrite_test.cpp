// Opening a file to write it anew: the stream behaves as fopen's, also when it is a second
// opening of a file that replaced an older one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/rewrite.h"

namespace {

class Rewrite : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cvrewriteXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir;
};

TEST_F(Rewrite, EveryTruncatingModeWritesTheFileAnewInPlace) {
    for (const char* mode : {"w", "wb", "w+", "wb+"}) {
        for (bool replaces : {false, true}) {
            SCOPED_TRACE(std::string(mode) + (replaces ? " over an older file" : " new file"));
            const std::string path = Path("out.raw");
            const std::string link = Path("link.raw");
            unlink(path.c_str());
            unlink(link.c_str());
            if (replaces) {
                std::ofstream(path, std::ios::binary) << "an older and much longer content\n";
                ASSERT_EQ(chmod(path.c_str(), 0640), 0);
                ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
            }

            FILE* f = fopenRewrite(path.c_str(), mode);
            ASSERT_NE(f, nullptr);
            struct stat st {};
            ASSERT_EQ(fstat(fileno(f), &st), 0);
            EXPECT_EQ(st.st_size, 0);
            ASSERT_GE(fputs("new\n", f), 0);
            if (std::string(mode).find('+') != std::string::npos) {
                rewind(f);
                char back[8] = {};
                ASSERT_NE(fgets(back, sizeof back, f), nullptr);
                EXPECT_STREQ(back, "new\n");
            }
            ASSERT_EQ(fclose(f), 0);

            EXPECT_EQ(Read(path), "new\n");
            if (replaces) {
                EXPECT_EQ(Read(link), "new\n") << "the file was replaced, not rewritten";
                struct stat after {};
                ASSERT_EQ(stat(path.c_str(), &after), 0);
                EXPECT_EQ(after.st_mode & 0777, 0640u);
            }
        }
    }
}

TEST_F(Rewrite, AFolderThatIsMissingGivesNoStream) {
    EXPECT_EQ(fopenRewrite(Path("missing/out.raw").c_str(), "wb+"), nullptr);
}

}  // namespace

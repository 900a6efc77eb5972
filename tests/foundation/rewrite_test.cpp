// Opening a file to write it anew: the stream behaves as fopen's, also when it is a second
// opening of a file that replaced an older one, or a stream that writes over the older file
// and cuts it when closed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/rewrite.h"
#include "scratch_dir.h"

namespace {

using Rewrite = ScratchDir;
using Open = FILE* (*)(const char*, const char*);

ino_t Inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(Rewrite, EveryTruncatingModeWritesTheFileAnewInPlace) {
    for (Open open : {fopenRewrite, fopenOverwrite}) {
        for (const char* mode : {"w", "wb", "w+", "wb+"}) {
            for (bool replaces : {false, true}) {
                SCOPED_TRACE(std::string(open == fopenRewrite ? "truncating " : "overwriting ") +
                             mode + (replaces ? " over an older file" : " new file"));
                const std::string path = Path("out.raw");
                const std::string link = Path("link.raw");
                const std::string symlink = Path("sym.raw");
                unlink(path.c_str());
                unlink(link.c_str());
                unlink(symlink.c_str());
                if (replaces) {
                    Write(path, "an older and much longer content\n");
                    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
                    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
                    ASSERT_EQ(::symlink("out.raw", symlink.c_str()), 0);
                }
                const ino_t before = Inode(path);

                // Through the symbolic link when there is one: its target is written.
                FILE* f = open((replaces ? symlink : path).c_str(), mode);
                ASSERT_NE(f, nullptr);
                ASSERT_EQ(fseeko(f, 0, SEEK_END), 0);
                EXPECT_EQ(ftello(f), 0) << "the stream starts on an empty file";
                ASSERT_GE(fputs("new\n", f), 0);
                if (std::string(mode).find('+') != std::string::npos) {
                    rewind(f);
                    char back[16] = {};
                    ASSERT_NE(fgets(back, sizeof back, f), nullptr);
                    EXPECT_STREQ(back, "new\n");
                    EXPECT_EQ(fgets(back, sizeof back, f), nullptr) << "nothing old follows";
                }
                ASSERT_EQ(fclose(f), 0);

                EXPECT_EQ(Read(path), "new\n");
                if (replaces) {
                    EXPECT_EQ(Inode(path), before);
                    EXPECT_EQ(Read(link), "new\n") << "the file was replaced, not rewritten";
                    struct stat after {};
                    ASSERT_EQ(lstat(symlink.c_str(), &after), 0);
                    EXPECT_TRUE(S_ISLNK(after.st_mode));
                    ASSERT_EQ(stat(path.c_str(), &after), 0);
                    EXPECT_EQ(after.st_mode & 0777, 0640u);
                }
            }
        }
    }
}

// One step of a writer: what the raw file writer does to its stream.
struct Op {
    enum Kind { Put, Seek, SeekEnd, Cut, ReadAt } kind;
    int64_t at;  // offset (Seek, Cut, ReadAt)
    size_t bytes;  // bytes written (Put) or read (ReadAt)
};

// Runs the steps on a stream, noting what each read and position gives, and closes it.
std::string Play(FILE* f, const std::vector<Op>& ops) {
    std::string seen;
    unsigned char next = 1;
    for (const Op& op : ops) {
        switch (op.kind) {
            case Op::Put: {
                std::string data(op.bytes, '\0');
                for (char& c : data) c = char(next++ % 251 + 1);
                EXPECT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
                break;
            }
            case Op::Seek: EXPECT_EQ(fseeko(f, off_t(op.at), SEEK_SET), 0); break;
            case Op::SeekEnd: EXPECT_EQ(fseeko(f, 0, SEEK_END), 0); break;
            case Op::Cut: EXPECT_TRUE(TruncateStream(f, op.at)); break;
            case Op::ReadAt: {
                EXPECT_EQ(fseeko(f, off_t(op.at), SEEK_SET), 0);
                std::string back(op.bytes, '\0');
                back.resize(std::fread(back.data(), 1, back.size(), f));
                seen += back + "|";
                break;
            }
        }
        seen += std::to_string(ftello(f)) + ";";
    }
    EXPECT_EQ(fclose(f), 0);
    return seen;
}

// The writer's own sequences (header, records, a rewritten point count, windows rewritten
// shorter, the cut of stale records, a read back of the records, a seek past the end) give
// the same reads, positions and file over an older file of any length as over a truncated
// one.
TEST_F(Rewrite, WritingOverAnOlderFileLeavesWhatTruncatingLeaves) {
    const size_t big = 3 * 65536 + 17;  // larger than the stream's buffer: written directly
    const std::vector<std::vector<Op>> scripts = {
        {{Op::Put, 0, 300}, {Op::Put, 0, big}, {Op::Seek, 40, 0}, {Op::Put, 0, 20},
         {Op::Seek, 300 + int64_t(big), 0}},
        {{Op::Put, 0, 300}, {Op::Put, 0, big}, {Op::Seek, 1000, 0}, {Op::Put, 0, 500},
         {Op::Cut, 1500, 0}, {Op::ReadAt, 1400, 400}, {Op::SeekEnd, 0, 0}, {Op::Put, 0, 10}},
        {{Op::Put, 0, 5000}, {Op::Seek, 9000, 0}, {Op::Put, 0, 100}, {Op::ReadAt, 4990, 30},
         {Op::ReadAt, 8990, 200}},
        {{Op::Put, 0, 700}, {Op::Cut, 2000, 0}, {Op::ReadAt, 690, 20}, {Op::ReadAt, 1990, 20}},
        {{Op::Put, 0, 700}, {Op::Cut, 0, 0}},
        {},
    };
    for (size_t s = 0; s < scripts.size(); s++) {
        for (const char* mode : {"wb+", "wb"}) {
            bool reads = false;
            for (const Op& op : scripts[s]) reads |= op.kind == Op::ReadAt;
            if (reads && mode[2] != '+') continue;
            const std::string fresh = Path("fresh.raw");
            unlink(fresh.c_str());
            const std::string expected = Play(fopenRewrite(fresh.c_str(), mode), scripts[s]);
            const std::string bytes = Read(fresh);
            for (size_t old : {size_t(1), size_t(600), std::max<size_t>(bytes.size(), 1),
                               bytes.size() + 1, size_t(4 << 20)}) {
                SCOPED_TRACE("script " + std::to_string(s) + " " + mode + " over " +
                             std::to_string(old) + " old bytes");
                const std::string path = Path("old.raw");
                Write(path, std::string(old, '\x7f'));
                const ino_t before = Inode(path);
                FILE* f = fopenOverwrite(path.c_str(), mode);
                ASSERT_NE(f, nullptr);
                EXPECT_EQ(fileno(f), -1) << "an older file is written over";
                EXPECT_EQ(Play(f, scripts[s]), expected);
                EXPECT_TRUE(Read(path) == bytes);
                EXPECT_EQ(Inode(path), before);
            }
        }
    }
}

// What is not a regular file with content is opened as fopenRewrite opens it.
TEST_F(Rewrite, WhatIsNotAnOlderRegularFileIsOpenedAsBefore) {
    Write(Path("empty.raw"), "");
    ASSERT_EQ(mkfifo(Path("pipe.raw").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(Path("folder.raw").c_str(), 0700), 0);
    struct Case {
        std::string path;
        const char* mode;
        bool opens;
    };
    const Case cases[] = {
        {Path("empty.raw"), "wb+", true},
        {Path("pipe.raw"), "wb+", true},  // a FIFO opened for reading too does not wait
        {"/dev/null", "wb", true},
        {Path("folder.raw"), "wb+", false},
        {Path("missing/out.raw"), "wb+", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        errno = 0;
        FILE* f = fopenOverwrite(c.path.c_str(), c.mode);
        EXPECT_EQ(f != nullptr, c.opens);
        if (!f) {
            EXPECT_NE(errno, 0);
            continue;
        }
        EXPECT_GE(fileno(f), 0);
        EXPECT_EQ(fclose(f), 0);
    }
}

// A file the user may not write fails to open either way (a user that may write anything
// writes it either way), and the older file stays.
TEST_F(Rewrite, AReadOnlyFileIsRefusedAsByFopen) {
    const std::string path = Path("locked.raw");
    for (Open open : {fopenRewrite, fopenOverwrite}) {
        Write(path, "old results\n");
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        errno = 0;
        FILE* f = open(path.c_str(), "wb+");
        const bool mayWrite = access(path.c_str(), W_OK) == 0;
        EXPECT_EQ(f != nullptr, mayWrite);
        if (f) {
            fputs("new\n", f);
            EXPECT_EQ(fclose(f), 0);
            EXPECT_EQ(Read(path), "new\n");
        } else {
            EXPECT_EQ(errno, EACCES);
            EXPECT_EQ(Read(path), "old results\n");
        }
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    }
}

// A write that fails part way (the file size limit here, as a full disk would) fails on both
// streams alike, and with the cut that follows leaves the same bytes.
TEST_F(Rewrite, AFailingWriteLeavesWhatTruncatingLeaves) {
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    std::string left[2];
    int errors[2] = {};
    int i = 0;
    for (Open open : {fopenRewrite, fopenOverwrite}) {
        const std::string path = Path("full.raw");
        Write(path, std::string(200000, 'o'));
        FILE* f = open(path.c_str(), "wb+");
        ASSERT_NE(f, nullptr);
        struct rlimit limit = saved;
        limit.rlim_cur = 50000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const std::string data(120000, 'n');
        errno = 0;
        EXPECT_LT(std::fwrite(data.data(), 1, data.size(), f), data.size());
        errors[i] = errno;
        EXPECT_TRUE(ferror(f));
        // A cut after a write that fails in the flush is still made.
        EXPECT_GE(fputs("buffered", f), 0);
        EXPECT_FALSE(TruncateStream(f, 20000));
        fclose(f);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        left[i++] = Read(path);
    }
    signal(SIGXFSZ, previous);
    EXPECT_EQ(errors[0], EFBIG);
    EXPECT_EQ(errors[1], errors[0]);
    EXPECT_TRUE(left[0] == left[1]) << left[0].size() << " against " << left[1].size();
    EXPECT_EQ(left[0], std::string(20000, 'n'));
}

}  // namespace

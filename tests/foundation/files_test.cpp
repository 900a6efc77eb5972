/*
 * Exercises the line and field readers, path and trimming helpers, file operations, gzip wrappers
 * and platform shims against the real file system. Tests that touch files use the ScratchDir
 * fixture, building names with Path and checking results with Read and Write. Many of the
 * functions return pointers to text, so a result that must outlive the next call is copied into a
 * std::string first. Some tests change HOME or CV_DIR, which belong to the whole process, so HOME
 * is saved and put back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/lineread.h"
#include "foundation/miscutil.h"
#include "foundation/missinglink.h"
#include "foundation/zinterface.h"
#include "scratch_dir.h"

namespace {

using Files = ScratchDir;

// The lines of the program's own text files: tabs become blanks, the blanks around '=' go
// and every other run of blanks stays as it is, also a run of many thousands.
TEST_F(Files, LineReaderDropsBlanksAroundEqualsAndKeepsOtherRuns) {
    // In the case that uses this run, the blanks before 'y' and after 'z' must survive in full and
    // only those after '=' disappear, so a fixed-size line buffer or a cap on blanks would show
    // up.
    const std::string longRun(20000, ' ');
    const struct {
        std::string line, expected;
    } cases[] = {
        {"a = b", "a=b"},
        {"a  =  b", "a=b"},
        {"a   b", "a   b"},
        {"a=   b  c", "a=b  c"},
        {"\ta \t= b", " a=b"},
        {"  lead", "  lead"},
        {"x=y=  z", "x=y=z"},
        {"x" + longRun + "y=" + longRun + "z" + longRun, "x" + longRun + "y=z" + longRun},
    };
    const std::string path = Path("lines.txt");
    std::string text;
    // The lines end in CR LF and the file is opened in binary mode, so the reader itself has to
    // remove both characters.
    for (const auto& c : cases) text += c.line + "\r\n";
    Write(path, text);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    for (const auto& c : cases) {
        const char* line = ReadLineNoCRLF(f);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(std::string(line), c.expected) << c.line.substr(0, 40);
    }
    // Null marks the end of the file; an empty line would have to come back as an empty string to
    // be told apart from it.
    EXPECT_EQ(ReadLineNoCRLF(f), nullptr);
    std::fclose(f);
    // No result is checked: the call only has to return when given a null file.
    ReadLineNoCRLF(nullptr);
}

TEST(FieldReaders, Words) {
    const char* text = "  abc def";
    const char* cursor = text;
    EXPECT_STREQ(GetField(&cursor), "abc");
    // The cursor stops right behind the word: two blanks and three letters make 5.
    EXPECT_EQ(cursor, text + 5);
    EXPECT_STREQ(GetField(&cursor), "def");
    // At the end of the text the reader returns an empty string, not null, and may be called again
    // without running past the terminator.
    EXPECT_STREQ(GetField(&cursor), "");
    EXPECT_STREQ(GetField(&cursor), "");

    // Parentheses, commas and angle brackets separate node names just as blanks do.
    cursor = "(in,out) <x>";
    EXPECT_STREQ(GetNodeField(&cursor), "in");
    EXPECT_STREQ(GetNodeField(&cursor), "out");
    EXPECT_STREQ(GetNodeField(&cursor), "x");
    EXPECT_STREQ(GetNodeField(&cursor), "");

    cursor = " a;b";
    EXPECT_STREQ(GetFieldSemicolon(&cursor), "a");
    // The semicolon ends the field but is not consumed, so the caller can still see it.
    EXPECT_EQ(*cursor, ';');

    // This reader takes a char** and so needs a writable array, not a literal. It treats '=' as a
    // separator, so names and values come out in turn.
    char line[] = "reltol = 1e-3 gmin=1p";
    char* c = line;
    EXPECT_STREQ(GetFieldNoEqual(&c), "reltol");
    EXPECT_STREQ(GetFieldNoEqual(&c), "1e-3");
    EXPECT_STREQ(GetFieldNoEqual(&c), "gmin");
    EXPECT_STREQ(GetFieldNoEqual(&c), "1p");
}

TEST(Trimming, InPlaceAndPadding) {
    // With nothing but blanks, the scans from both ends must not cross or run off the array.
    char three[] = "   ";
    EXPECT_STREQ(TrimSpace(three), "");
    char both[] = " \t ab c \r\n";
    EXPECT_STREQ(TrimSpace(both), "ab c");
    char moved[] = "  ab  ";
    TrimSpacesInPlace(moved);
    // Checks the array itself, not a returned pointer: the text has to move to the front.
    EXPECT_STREQ(moved, "ab");
    TrimSpacesInPlace(nullptr);
    char tail[] = "x \t";
    trimTrailingSpace(tail);
    EXPECT_STREQ(tail, "x");

    // The width covers the digits only: "12" in 5 gets three blanks, and "-12" also gets three,
    // its sign making the result 6 long. Existing leading blanks are replaced, and a unit such as
    // " V" hangs over on the right. Text already too wide is returned whole.
    EXPECT_STREQ(PadBufferFixed(5, "12"), "   12");
    EXPECT_STREQ(PadBufferFixed(5, "-12"), "   -12");
    EXPECT_STREQ(PadBufferFixed(5, "  12 V"), "   12 V");
    EXPECT_STREQ(PadBufferFixed(2, "12345"), "12345");
    // Here the number is a count of blanks to add, not a total width: 4 before "12", and one more
    // before a negative number.
    EXPECT_STREQ(PadBuffer(4, "12"), "    12");
    EXPECT_STREQ(PadBuffer(4, "-12"), "     -12");

    // CR LF, a lone CR and a lone LF each become one LF, and blanks before them go, as do those
    // after the last line. The result is 6 characters long.
    char crlf[] = "a  \r\nb\rc \n  ";
    int n = ToUNIXandCullTrailingSpace(crlf, static_cast<int>(strlen(crlf)));
    // Builds the string from the returned length, which is thereby checked along with the text.
    EXPECT_EQ(std::string(crlf, n), "a\nb\nc\n");
}

// One slash joins the parts whether or not the folder ends in one or the name starts with one, so
// "/b" is not taken as absolute. A leading "./" is dropped only when there is a folder. A null
// name leaves the folder with its slash.
TEST(Paths, Concatenate) {
    struct Case {
        const char* dir;
        const char* name;
        const char* suffix;
        const char* path;
    } cases[] = {
        {"/a", "b", nullptr, "/a/b"},   {"/a/", "./b", nullptr, "/a/b"},
        {"", "./b", nullptr, "./b"},    {nullptr, "./b", "", "./b"},
        {"/a", "/b", nullptr, "/a/b"},  {"/a", "b", ".raw", "/a/b.raw"},
        {"/a", nullptr, nullptr, "/a/"}, {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(PathConcatenate(c.dir, c.name, c.suffix), c.path) << c.path;

    std::string longName(2000, 'n');
    const char* p = PathConcatenate("/dir", longName.c_str(), ".raw");
    // The result is limited to 1023 characters and a terminator. The cut falls at the end, so the
    // folder survives and the suffix is lost.
    EXPECT_EQ(strlen(p), 1023u);
    EXPECT_EQ(std::string(p, 5), "/dir/");
    // An earlier result as an argument.
    PathConcatenate("/x", "y", nullptr);
    // The inner result is read while the outer one is being built, so the outer call must not
    // overwrite its own input.
    EXPECT_STREQ(PathConcatenate(PathConcatenate("/x", "y", nullptr), "z", ".lib"), "/x/y/z.lib");

    // Keeps everything up to and including the last slash; a name without one is left alone.
    char path[] = "/a/b/c.cir";
    TruncateIfPresent(path);
    EXPECT_STREQ(path, "/a/b/");
    char bare[] = "c.cir";
    TruncateIfPresent(bare);
    EXPECT_STREQ(bare, "c.cir");
}

TEST(Checks, Numbers) {
    // Values this close count as equal. A first argument of 0 counts as not set, so 0 against 2 is
    // false although it is smaller.
    EXPECT_FALSE(IsSetLessThan(1, 1.000001));
    EXPECT_TRUE(IsSetLessThan(1, 2));
    EXPECT_FALSE(IsSetLessThan(0, 2));
    EXPECT_FALSE(IsSetLessThan(2, 1));
    EXPECT_EQ(FloatCompare(1.0, 2.0), -1);
    EXPECT_EQ(FloatCompare(2.0f, 1.0f), 1);
    EXPECT_EQ(FloatCompare(1.0, 1.0), 0);
    // Null means no objection; otherwise the result points at the first character that is not a
    // digit, here the 'x' at index 2. Empty text passes.
    EXPECT_EQ(CheckInteger(""), nullptr);
    EXPECT_EQ(CheckInteger("0123"), nullptr);
    const char* t = "12x3";
    EXPECT_EQ(CheckInteger(t), t + 2);
    EXPECT_TRUE(IsAsinineChar('<'));
    EXPECT_FALSE(IsAsinineChar('a'));
    EXPECT_STREQ(MyStrFormatByteSize(123456), "123456");
}

TEST_F(Files, ExistenceTests) {
    Write(Path("f"), "x");
    Write(Path("empty"), "");
    EXPECT_TRUE(FileExists(Path("f").c_str()));
    // A directory exists but is not a file, so the answer has to depend on the type and not on
    // mere presence.
    EXPECT_FALSE(FileExists(dir.c_str()));
    EXPECT_FALSE(FileExists(nullptr));
    EXPECT_FALSE(FileExists(""));
    EXPECT_TRUE(NonEmptyFileExists(Path("f").c_str()));
    EXPECT_FALSE(NonEmptyFileExists(Path("empty").c_str()));
    EXPECT_TRUE(DirectoryExists((dir + "/").c_str()));
    EXPECT_TRUE(DirectoryExists(dir.c_str()));
    // The root is nothing but a slash, so removing a trailing slash must not leave an empty path.
    EXPECT_TRUE(DirectoryExists("/"));
    EXPECT_FALSE(DirectoryExists(Path("f").c_str()));
    EXPECT_FALSE(DirectoryExists(nullptr));
}

TEST_F(Files, EfopenExpandsHome) {
    Write(Path("a.lib"), "lib");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv.
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", dir.c_str(), 1);
    FILE* f = efopen("~/a.lib", "rb");
    ASSERT_NE(f, nullptr);
    // Zero-filled and read one byte short, so the contents are always terminated for the
    // comparison.
    char buf[8] = {};
    EXPECT_EQ(fread(buf, 1, 7, f), 3u);
    EXPECT_STREQ(buf, "lib");
    fclose(f);
    // ~name is a sibling of the home directory.
    mkdir(Path("me").c_str(), 0777);
    mkdir(Path("you").c_str(), 0777);
    Write(Path("you/b.lib"), "b");
    // With HOME at .../me, "~you/b.lib" has to resolve to .../you/b.lib. No user database is
    // consulted for the name.
    setenv("HOME", Path("me").c_str(), 1);
    f = efopen("~you/b.lib", "rb");
    EXPECT_NE(f, nullptr);
    if (f) fclose(f);
    setenv("CV_DIR", dir.c_str(), 1);
    f = efopen("${CV_DIR}/a.lib", "rb");
    EXPECT_NE(f, nullptr);
    if (f) fclose(f);
    EXPECT_EQ(efopen("~/missing.lib", "rb"), nullptr);
    setenv("HOME", oldHome.c_str(), 1);
}

// A path that exists as written opens as written, also when it holds a '$' and a set
// variable's name or begins with '~'; one that does not is expanded. A file to be made is made
// as written in a folder that exists as written, and by the expanded path otherwise.
TEST_F(Files, EfopenTakesAPathThatExistsAsWritten) {
    const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", Path("home").c_str(), 1);
    setenv("CV_DIR", Path("real").c_str(), 1);
    // The '$' and braces are literal characters in these folder names; mkdir expands nothing.
    for (const char* folder : {"home", "real", "cash$HOME", "d${CV_DIR}x", "$CV_DIR"})
        mkdir(Path(folder).c_str(), 0777);
    // The contents record which file was opened: "literal" for the path as written, "expanded" for
    // the one reached through the variable.
    Write(Path("cash$HOME/lpf.net"), "literal");
    Write(Path("$CV_DIR/a.lib"), "literal");
    Write(Path("real/a.lib"), "expanded");
    Write(Path("real/b.lib"), "expanded");
    Write(Path("home/c.lib"), "home");
    // Returns a marker for a failed open, so that a missing file differs from one with the wrong
    // contents.
    auto contents = [](const std::string& path) {
        FILE* f = efopen(path.c_str(), "rb");
        if (!f) return std::string("(none)");
        char buf[16] = {};
        const size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        return std::string(buf, n);
    };
    // "$CV_DIR/b.lib" opens by itself, but not behind the scratch folder: putting the variable's
    // full path in the middle of another path names a folder that is not there.
    const struct {
        std::string path, want;
    } reads[] = {
        {Path("cash$HOME/lpf.net"), "literal"},
        {Path("$CV_DIR/a.lib"), "literal"},     // there as written
        {Path("$CV_DIR/b.lib"), "(none)"},      // neither as written nor expanded
        {"$CV_DIR/b.lib", "expanded"},
        {"~/c.lib", "home"},
        {Path("cash$HOME/none.net"), "(none)"},
    };
    for (const auto& r : reads) EXPECT_EQ(contents(r.path), r.want) << r.path;
    // Starts as true so that the check below proves the call wrote false.
    bool notRegular = true;
    FILE* f = efopenRegular(Path("cash$HOME/lpf.net").c_str(), "rb", &notRegular);
    EXPECT_NE(f, nullptr);
    EXPECT_FALSE(notRegular);
    if (f) fclose(f);

    // Made: in the folder as written, else by the expanded path.
    for (const auto& [path, made] :
         {std::pair<std::string, std::string>{Path("cash$HOME/out.raw"), Path("cash$HOME/out.raw")},
          {Path("d${CV_DIR}x/out.raw"), Path("d${CV_DIR}x/out.raw")},
          {"$CV_DIR/out.raw", Path("real/out.raw")},
          {"~/out.raw", Path("home/out.raw")}}) {
        // The file does not exist under either reading yet, so the folder decides. "cash$HOME" is
        // there as written and keeps its name, while a bare "$CV_DIR" is not and gets expanded.
        FILE* w = efopen(path.c_str(), "wb");
        ASSERT_NE(w, nullptr) << path;
        fclose(w);
        EXPECT_TRUE(FileExists(made.c_str())) << path;
    }
    EXPECT_EQ(OpenedPath(nullptr, false), "");
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("CV_DIR");
}

TEST_F(Files, TemporaryNamesAreReserved) {
    char* a = Tempname(dir.c_str(), "run");
    // Copied at once, since the second call may reuse the storage behind the returned pointer.
    std::string first = a;
    // Calling rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(first.rfind(dir + "/run", 0), 0u);
    EXPECT_TRUE(FileExists(first.c_str()));  // created, so nobody else can take it
    std::string second = Tempname(dir.c_str(), nullptr);
    EXPECT_EQ(second.rfind(dir + "/tmp", 0), 0u);
    EXPECT_NE(first, second);

    std::string t1 = AppleTempName(dir.c_str(), "x");
    std::string t2 = AppleTempName(dir.c_str(), "x");
    EXPECT_NE(t1, t2);
    EXPECT_EQ(t1.rfind(dir + "/x", 0), 0u);
    // The slash and the "x" account for 2 characters, and the generated part for 11.
    EXPECT_EQ(t1.size(), dir.size() + 2 + 11);
    EXPECT_TRUE(FileExists(t1.c_str()));
    // The requested folder does not exist, so the name falls back to a system temporary folder.
    std::string fallback = AppleTempName((dir + "/none").c_str(), "cvtest");
    EXPECT_TRUE(fallback.rfind("/var/tmp/cvtest", 0) == 0 || fallback.rfind("/tmp/cvtest", 0) == 0)
        << fallback;
    // This file lies outside the scratch folder, so the test has to remove it itself.
    unlink(fallback.c_str());

    char path[1024];
    FILE* f = TempFileOpen(dir.c_str(), "open", path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fputs("data", f), 1);
    // Closing flushes the stream's buffer; before that, Read might find the file empty.
    fclose(f);
    EXPECT_EQ(Read(path), "data");
    EXPECT_FALSE(PatternExists("*"));
}

TEST_F(Files, ForcedOperations) {
    // Into directories that do not exist yet.
    std::string deep = Path("x/y/z/out.bin");
    FILE* f = ForceFopenWB(deep.c_str());
    ASSERT_NE(f, nullptr);
    fputs("1", f);
    fclose(f);
    EXPECT_TRUE(FileExists(deep.c_str()));

    // Over a read-only file.
    std::string ro = Path("ro.txt");
    Write(ro, "old");
    chmod(ro.c_str(), 0444);
    // Root may write to read-only files, so the plain fopen is expected to fail only for other
    // users.
    if (geteuid() != 0) {
        f = fopen(ro.c_str(), "wb");
        EXPECT_EQ(f, nullptr);
        if (f) fclose(f);
    }
    f = ForceFopenWB(ro.c_str());
    ASSERT_NE(f, nullptr);
    fputs("new", f);
    fclose(f);
    EXPECT_EQ(Read(ro), "new");

    chmod(ro.c_str(), 0444);
    EXPECT_EQ(ForceDeleteFile(ro.c_str()), 0);
    EXPECT_FALSE(FileExists(ro.c_str()));
    // The file is already gone, so a second deletion must report failure and not count as done.
    EXPECT_NE(ForceDeleteFile(ro.c_str()), 0);

    int counter = 0;
    // Missing parents are created level by level, and a trailing backslash is treated as a
    // separator, not as part of the name. The counter rises as the work proceeds.
    TryToMakeDirectoryIfNotPresent(Path("p/q/r\\").c_str(), &counter);
    EXPECT_TRUE(DirectoryExists(Path("p/q/r").c_str()));
    EXPECT_GT(counter, 0);
    // The counter also acts as a limit: at 501 the call gives up without making anything.
    counter = 501;
    TryToMakeDirectoryIfNotPresent(Path("never").c_str(), &counter);
    EXPECT_FALSE(DirectoryExists(Path("never").c_str()));
    // Both a null path and a null counter have to be accepted, and "." needs no work.
    TryToMakeDirectoryIfNotPresent(nullptr, nullptr);
    TryToMakeDirectoryIfNotPresent(".", nullptr);
}

TEST_F(Files, Copies) {
    std::string big(10000, '\0');
    // Since 7 is odd, i * 7 runs through all 256 byte values, among them NUL, CR and LF. A copy
    // that treated the data as text would change it.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    Write(Path("src"), big);
    EXPECT_EQ(CopyCreatingDirectories(Path("src").c_str(), Path("d1/d2/dst").c_str()), 1);
    EXPECT_EQ(Read(Path("d1/d2/dst")), big);

    // The source is opened before any folder is made, so a failed copy leaves no empty "m" behind.
    EXPECT_EQ(CopyCreatingDirectories(Path("missing").c_str(), Path("m/out").c_str()), 0);
    EXPECT_FALSE(DirectoryExists(Path("m").c_str()));

    // CopyFileUtility makes no directories but overwrites read-only targets.
    EXPECT_EQ(CopyFileUtility(Path("src").c_str(), Path("n/out").c_str()), 0);
    Write(Path("ro"), "x");
    chmod(Path("ro").c_str(), 0444);
    EXPECT_EQ(CopyFileUtility(Path("src").c_str(), Path("ro").c_str()), 1);
    EXPECT_EQ(Read(Path("ro")), big);

    // Copying a file onto itself keeps it.
    EXPECT_EQ(CopyFileUtility(Path("src").c_str(), Path("./src").c_str()), 1);
    EXPECT_EQ(Read(Path("src")), big);

    // A full disk is a failed copy, not a silent one.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(CopyFileUtility(Path("src").c_str(), "/dev/full"), 0);
        EXPECT_EQ(CopyCreatingDirectories(Path("src").c_str(), "/dev/full"), 0);
    }
}

TEST_F(Files, GzipRoundTrip) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
    Write(Path("plain"), text);
    // Null means success; a failure returns a message instead.
    EXPECT_EQ(FileCompress(Path("plain").c_str(), Path("plain.gz").c_str()), nullptr);
    std::string gz = Read(Path("plain.gz"));
    ASSERT_GE(gz.size(), 2u);
    // 1F 8B are the two bytes that open a gzip file.
    EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8B);
    EXPECT_LT(gz.size(), text.size());
    EXPECT_EQ(FileUncompress(Path("plain.gz").c_str(), Path("back").c_str()), nullptr);
    EXPECT_EQ(Read(Path("back")), text);

    // In place; a file that is not compressed passes through unchanged.
    EXPECT_EQ(FileUncompress(Path("plain.gz").c_str()), nullptr);
    EXPECT_EQ(Read(Path("plain.gz")), text);
    EXPECT_EQ(FileUncompress(Path("plain.gz").c_str()), nullptr);
    EXPECT_EQ(Read(Path("plain.gz")), text);
}

TEST_F(Files, GzipErrors) {
    // The message is allocated with malloc and belongs to the caller, so each one is freed after
    // the comparison.
    auto expect = [](char* message, const std::string& text) {
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(std::string(message), text);
        free(message);
    };
    std::string missing = Path("missing");
    expect(FileCompress(missing.c_str(), Path("o.gz").c_str()),
           "Could not open compression input file: \"" + missing + "\"");
    Write(Path("plain"), "abc");
    // The parent folders are missing, and the gzip functions do not create them.
    std::string bad = Path("no/such/o.gz");
    expect(FileCompress(Path("plain").c_str(), bad.c_str()),
           "Could not open compression output file: \"" + bad + "\"");
    expect(FileUncompress(missing.c_str(), Path("o").c_str()),
           "Could not open uncompression input file: \"" + missing + "\"");
    EXPECT_FALSE(FileExists(Path("o").c_str()));  // nothing created for a missing input
    // The input is fine, so this reaches the step that opens the output.
    expect(FileUncompress(Path("plain").c_str(), bad.c_str()),
           "Could not open uncompression output file: \"" + bad + "\"");
    expect(FileUncompress(missing.c_str()),
           "Could not open uncompression input file: \"" + missing + "\"");
    if (access("/dev/full", W_OK) == 0)
        expect(FileUncompress(Path("plain").c_str(), "/dev/full"), "uncompress(): failed fwrite");

    // Corrupt data after a valid gzip header.
    std::string gz = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage-garbage";
    Write(Path("bad.gz"), gz);
    char* m = FileUncompress(Path("bad.gz").c_str(), Path("o2").c_str());
    ASSERT_NE(m, nullptr);
    free(m);
}

// Has the signature of a pthread start routine and hands its argument back.
void* Returns(void* arg) { return arg; }

TEST(Platform, Shims) {
    HANDLE id = 0;
    // The handle is the pthread_t itself, which is why it equals the id and can go straight to
    // pthread_join. Joining also releases the thread's resources.
    HANDLE h = CreateThread(nullptr, 0, Returns, nullptr, 0, &id);
    EXPECT_NE(h, HANDLE(0));
    EXPECT_EQ(h, id);
    pthread_join(h, nullptr);
    // Without a start routine there is no thread, and the id, still holding the earlier thread's
    // value, must be reset to 0.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, &id), HANDLE(0));
    EXPECT_EQ(id, HANDLE(0));
    EXPECT_EQ(MessageBox(nullptr, "a", "b", 0), 0);
    void* p = malloc(100);
    // The allocator may round a request up, so the size is a lower bound and not exactly 100.
    EXPECT_GE(_msize(p), 100u);
    free(p);
    EXPECT_EQ(DownLoadAndOpenHttpFile("http://x", 0), nullptr);
    EXPECT_EQ(FindOpenSchematic("/x.asc"), nullptr);
    RefreashSplash();
}

}  // namespace

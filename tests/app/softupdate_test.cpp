// Software update on Linux: the release archive lands in the document folder, checked and whole;
// an error page or a missing archive leaves nothing behind.
#include "app/softupdate.h"
#include "app_fixture.h"
#include "settings/folders.h"
#include "update_server.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace apptest;

// Keeps the status texts in the order they are reported. The tests look only at the last one, so
// texts reported before it can change without failing them.
class Recorder : public UpdateReporter {
public:
    std::vector<std::string> texts;
    void Status(const char* text) override { texts.push_back(text); }
};

TEST(SoftwareUpdate, TheArchiveIsDownloadedAndTheUserToldWhereItIs) {
    TempDir tmp;
    ScopedEnv home("HOME", tmp.path().string());
    ScopedEnv docs("XDG_DOCUMENTS_DIR", std::nullopt);
    // Must come after both environment settings: the document folder is worked out from them, here
    // HOME plus Documents/Corvena because XDG_DOCUMENTS_DIR has no value.
    SetUpFolders((tmp.path() / "inst" / "bin" / "corvena").string(), nullptr);
    const fs::path archive = tmp.path() / "Documents" / "Corvena" / "CorvenaIV.tar.gz";
    // The length 4 is needed because the literal holds a zero byte; without it the string would
    // stop after three bytes. The whole body is 5004 bytes.
    const std::string gz = std::string("\x1F\x8B\x08\x00", 4) + std::string(5000, 'z');
    WriteFile(tmp.path() / "server" / "CorvenaIV.tar.gz", gz);
    {
        LocalHttpServer http((tmp.path() / "server").string());
        SoftwareUpdateServer = http.url();
        Recorder r;
        EXPECT_EQ(RunSoftwareUpdate(&r), archive.string());
        EXPECT_EQ(r.texts.back(), "The new release is in " + archive.string() +
                                      ". Unpack it and install it in place of this program.");
        EXPECT_EQ(ReadFile(archive), gz);
        // Nothing is executable: the archive is only data.
        EXPECT_EQ(fs::status(archive).permissions() & fs::perms::owner_exec, fs::perms::none);
    }
    // The archive of the successful download has to go, or the checks below that a failure leaves
    // no archive would find this one.
    fs::remove(archive);
    struct Case {
        std::string body;  // "" serves nothing (a 404)
        const char* message;
    };
    const Case cases[] = {
        {"", "Error downloading new CorvenaIV.tar.gz"},
        {"<!DOCTYPE HTML PUBLIC x>\n<title>404 Not Found</title>\n",
         "Error downloading new CorvenaIV.tar.gz"},
        {"#!/bin/sh\necho not an archive\n", "Trouble updating software."},
    };
    for (const Case& c : cases) {
        // Emptied for each case, since the first case writes no file and would otherwise still
        // serve the good archive from above.
        fs::remove_all(tmp.path() / "server");
        fs::create_directories(tmp.path() / "server");
        if (!c.body.empty()) WriteFile(tmp.path() / "server" / "CorvenaIV.tar.gz", c.body);
        LocalHttpServer http((tmp.path() / "server").string());
        SoftwareUpdateServer = http.url();
        Recorder r;
        // An empty path reports the failure. A missing archive and an HTML page share one message;
        // a body that is neither page nor archive gets the other.
        EXPECT_EQ(RunSoftwareUpdate(&r), "");
        EXPECT_EQ(r.texts.back(), c.message);
        EXPECT_FALSE(fs::exists(archive));
        EXPECT_FALSE(fs::exists(archive.string() + ".download"));
    }
}

}  // namespace

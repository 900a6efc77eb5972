// SpiceError: no-op outside a run, the unwind inside one, and the 1000-character cut;
// SpiceFatal: the unwind always.
#include "spice/shared/log/spiceerror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Arms the unwind target for one test, as a run does, and disarms it afterwards.
class ArmedRun : public ::testing::Test {
protected:
    void SetUp() override {
        SpiceErrMessage[0] = '\0';
        ArmJmpBuf();
    }
    void TearDown() override {
        ClearJmpBuf();
        SpiceErrorResetCompression = nullptr;
        SpiceErrMessage[0] = '\0';
    }
};

int resets = 0;
void CountReset() { resets++; }

TEST(SpiceErrorOutsideARun, ReturnsAndChangesNothing) {
    ClearJmpBuf();
    strcpy(SpiceErrMessage, "earlier message");
    resets = 0;
    SpiceErrorResetCompression = CountReset;
    EXPECT_FALSE(IsValidJmpBuf());
    SpiceError("Error %d", 7);
    SpiceError(nullptr);
    SpiceInternalError(151);
    EXPECT_STREQ(SpiceErrMessage, "earlier message");
    EXPECT_EQ(resets, 0);
    SpiceErrorResetCompression = nullptr;
    SpiceErrMessage[0] = '\0';
}

TEST_F(ArmedRun, UnwindsWithTheFormattedMessage) {
    resets = 0;
    SpiceErrorResetCompression = CountReset;
    EXPECT_THROW(SpiceError("Could not open \"%s\" (%d)", "a.cir", 2), SpiceUnwind);
    EXPECT_STREQ(SpiceErrMessage, "Could not open \"a.cir\" (2)");
    EXPECT_EQ(resets, 1);
    // The target stays armed until the run entry disarms it.
    EXPECT_TRUE(IsValidJmpBuf());
}

// The fatal entry of code that only runs inside a run never returns: armed or not, it keeps
// the message and unwinds.
TEST_F(ArmedRun, FatalUnwindsLikeTheErrorAndNeverReturns) {
    EXPECT_THROW(SpiceFatal("%s: Missing gain value", "F1"), SpiceUnwind);
    EXPECT_STREQ(SpiceErrMessage, "F1: Missing gain value");
    ClearJmpBuf();
    EXPECT_THROW(SpiceFatal("no run %d", 2), SpiceUnwind);
    EXPECT_STREQ(SpiceErrMessage, "no run 2");
}

TEST_F(ArmedRun, NullFormatIsACancellationWithAnEmptyMessage) {
    strcpy(SpiceErrMessage, "left over");
    EXPECT_THROW(SpiceError(nullptr), SpiceUnwind);
    EXPECT_STREQ(SpiceErrMessage, "");
}

TEST_F(ArmedRun, LongMessagesAreCutAfter1000Characters) {
    struct Case {
        size_t length;
        std::string stored;
    };
    const Case cases[] = {
        {0, ""},
        {999, std::string(999, 'a')},
        {1000, std::string(1000, 'a') + "..."},
        {1001, std::string(1000, 'a') + "..."},
        {70000, std::string(1000, 'a') + "..."},
    };
    for (const Case& c : cases) {
        std::string text(c.length, 'a');
        EXPECT_THROW(SpiceError("%s", text.c_str()), SpiceUnwind);
        EXPECT_EQ(std::string(SpiceErrMessage), c.stored) << c.length;
    }
}

TEST_F(ArmedRun, TheMessageMayQuoteTheStoredMessage) {
    strcpy(SpiceErrMessage, "inner");
    EXPECT_THROW(SpiceError("outer: %s", SpiceErrMessage), SpiceUnwind);
    EXPECT_STREQ(SpiceErrMessage, "outer: inner");
}

TEST_F(ArmedRun, InternalErrorText) {
    EXPECT_THROW(SpiceInternalError(152), SpiceUnwind);
    EXPECT_STREQ(SpiceErrMessage,
                 "                       --- Internal Error 152 ---\n"
                 "Please report this problem with all required files to duplicate the crash\n"
                 "to the e-mail address on the Help=>About Corvena IV dialog box\n");
}

}  // namespace

/*
 * Checks that ParseDotStep turns a .step card into a job with up to three sweep dimensions, or
 * stops with an exact message. A recorder notes what the parser hands to the step record and joins
 * it into one string, in which the digit after a word is its dimension. ParseStep does the
 * parsing, recording and freeing, and the tests look only at the plain result.
 */
#include "spice/precision.h"

#include "spice/inp/inpdot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dots_fixture.h"
#include "spice/ckt/stepdefs.h"
#include "spice/ckt/tskdefs.h"

namespace SPICE_NS {
namespace dots_test {
namespace {

// Keeps a flag instead of the job pointer, because the job is freed before the result is returned.
// The flag stays false when a fatal error cuts the parse short.
struct StepResult {
    std::string fatal;
    std::string recorded;
    bool job = false;
};

StepResult ParseStep(const char* text) {
    // The recorder has to exist before the parse and still be in scope when Joined reads it.
    RecorderScope recorder;
    sCard* card = MakeCard(text);
    StepResult r;
    r.fatal = FatalOf([&] {
        sJOB* job = ParseDotStep(card);
        r.job = job != nullptr;
        if (job) {
            EXPECT_EQ(job->JOBtype, ANAL_STEP);
            EXPECT_STREQ(job->JOBname, ".STEP Command");
            EXPECT_EQ(job->JOBnextJob, nullptr);
        }
        // A card that is no .step card brings a null job here, so FreeSTEP must accept null.
        FreeSTEP(reinterpret_cast<STEP*>(job));  // the record owns the texts handed to it
    });
    r.recorded = Joined();
    DestroyDeck(card);
    return r;
}

TEST(DotStep, Sweeps) {
    // Only what the card gives is recorded: without an increment there is no step1. In the last
    // case temp takes 0 50 25, oct opens the second sweep over c from 1 to 8, and lin opens the
    // third over parameter is of model d1. A list stands in for start, stop and step, with its
    // suffixes applied: 1f is 1e-15.
    const std::pair<const char*, const char*> cases[] = {
        {".step param r 1k 10k 1k temp list 0 50",
         "name1=param param1=r start1=1000 stop1=10000 step1=1000 name2=temp list2=[0,50]"},
        {".step npn q1(bf) 100 300 100",
         "name1=npn model1=q1 param1=bf start1=100 stop1=300 step1=100"},
        {".step dec v1 1 100 10", "dec1 name1=v1 start1=1 stop1=100 step1=10"},
        {".step i1 0 1", "name1=i1 start1=0 stop1=1"},
        {".step temp 0 50 25 oct param c 1 8 lin d d1(is) list 1f 2f",
         "name1=temp start1=0 stop1=50 step1=25 oct2 name2=param param2=c start2=1 stop2=8 "
         "lin3 name3=d model3=d1 param3=is list3=[1e-15,2e-15]"},
    };
    for (const auto& [card, recorded] : cases) {
        StepResult r = ParseStep(card);
        EXPECT_EQ(r.fatal, "") << card;
        EXPECT_TRUE(r.job) << card;
        EXPECT_EQ(r.recorded, recorded) << card;
    }
}

TEST(DotStep, NotAStepCard) {
    EXPECT_EQ(ParseDotStep(nullptr), nullptr);
    // The word must be exactly .step; a longer one gives no job and no error.
    StepResult r = ParseStep(".stepper v1 0 1");
    EXPECT_FALSE(r.job);
    EXPECT_EQ(r.fatal, "");
}

TEST(DotStep, Errors) {
    // Messages for later dimensions add (2nd dimension) or (3rd dimension), except those about a
    // single value, which name the source instead. A bare r1 fails where v1 passes, because a
    // parameter needs the word param before its name.
    const std::pair<const char*, const char*> cases[] = {
        {".step", "Empty .step command"},
        {".step   ", "Empty .step command"},
        {".step npn", "Missing model name in .step command"},
        {".step npn q1", "Missing model parameter in .step command"},
        {".step param", "Missing parameter name in .step command"},
        {".step r1 1 2", "Syntax error in .STEP command."},
        {".step v1", "Missing step range in .STEP command."},
        {".step param r x 2", "Syntax error in .STEP command.\nExpected sweep starting value of source \"r\""},
        {".step param r 1", "Syntax error in .STEP command.\nExpected sweep last value of source \"r\""},
        // A value that overflows is refused as the literal inf is.
        {".step param x 1e999 -1 0", "Syntax error in .STEP command.\nExpected sweep starting value of source \"x\""},
        {".step param x inf -1 0", "Syntax error in .STEP command.\nExpected sweep starting value of source \"x\""},
        {".step param x 0 -1e999", "Syntax error in .STEP command.\nExpected sweep last value of source \"x\""},
        {".step param x 0 1 1e999", "Syntax error in .STEP command.\nExpected sweep increment of source \"x\""},
        {".step param x list 1 1e999 2", "Syntax error in .STEP command.\nExpected sweep list value of source \"x\""},
        {".step v1 0 1 temp 1e999 2", "Syntax error in .STEP command.\nExpected sweep starting value of source \"temp\""},
        {".step v1 0 1 npn", "Missing model name in .step command(2nd dimension)"},
        {".step v1 0 1 pnp q1", "Missing model parameter in .step command(2nd dimension)"},
        {".step v1 0 1 param", "Missing parameter name in .step command(2nd dimension)"},
        {".step v1 0 1 r1 0 1", "Syntax error in .STEP command(2nd dimension)."},
        {".step v1 0 1 temp", "Missing step range in .STEP command(2nd dimension)."},
        {".step v1 0 1 v2 0 1 npn", "Missing model name in .step command(3rd dimension)"},
        {".step v1 0 1 v2 0 1 nmos m1", "Missing model parameter in .step command(3rd dimension)"},
        {".step v1 0 1 v2 0 1 param", "Missing parameter name in .step command(3rd dimension)"},
        {".step v1 0 1 v2 0 1 x1", "Syntax error in .STEP command(3rd dimension)."},
        {".step v1 0 1 v2 0 1 temp", "Missing step range in .STEP command(3rd dimension)."},
        {".step v1 0 1 v2 0 1 v3 0 1 v4 0 1", "Only three dimensions can be .STEP'ed"},
    };
    for (const auto& [card, message] : cases) {
        StepResult r = ParseStep(card);
        EXPECT_EQ(r.fatal, message) << card;
        EXPECT_FALSE(r.job) << card;
    }
}

}  // namespace
}  // namespace dots_test
}  // namespace SPICE_NS

// The eye-diagram settings: the baud rate's text and the field checks in their order.
#include "dialogs/eyediagram.h"

#include <gtest/gtest.h>

TEST(EyeDiagramSettings, BaudRateTexts) {
    // Zero is a special case that gives empty text, not "0"; the other rates are scaled to a
    // suffix, so 0.5 becomes 500 milli.
    EXPECT_EQ(BaudRateText(0), "");
    EXPECT_EQ(BaudRateText(1e6), "1Meg");
    EXPECT_EQ(BaudRateText(2.5e3), "2.5K");
    EXPECT_EQ(BaudRateText(100), "100");
    EXPECT_EQ(BaudRateText(3e9), "3G");
    EXPECT_EQ(BaudRateText(0.5), "500m");
}

TEST(EyeDiagramSettings, ChecksInTheirOrder) {
    const struct {
        // An empty message means the entries are accepted. At 1Meg the period is 1 us, so a delay
        // of -0.5u passes on its magnitude and 2u does not. The end of -1 also lies before the
        // start of 0, so its row holds only if the data-range check comes before the
        // start-against-end check.
        const char *baud, *delay, *eyes, *start, *end, *message;
    } cases[] = {
        {"1Meg", "0", "2", "0", "1m", ""},
        {"1Meg", "-0.5u", "2", "0", "1m", ""},
        {"1Meg", "2u", "2", "0", "1m",
         "The magnitude of the delay, 2e-06, should be less than a period, 1e-06"},
        {"1Meg", "0", "0", "0", "1m",
         "The number of displayed eyes(periods), 0, should be one or more."},
        {"1Meg", "0", "2", "5m", "6m",
         "Tstart, 0.005, should be before the end of simulation data, 0.002"},
        {"1Meg", "0", "2", "0", "-1",
         "Tend, -1, should be after the start of simulation data, 0"},
        {"1Meg", "0", "2", "1m", "1m", "Tstart, 0.001, should be less than Tend, 0.001"},
        {"0", "0", "2", "0", "1m", "The baud rate, 0, should be positive-definite."},
    };
    // Each case gets fresh settings, so no values carry over; the data runs from 0 to 2 ms, which
    // puts a start of 5m past its end.
    for (const auto& c : cases) {
        EyeSettings s;
        EXPECT_EQ(EyeValuesCheck(s, c.baud, c.delay, c.eyes, c.start, c.end, 0.0, 2e-3), c.message)
            << c.baud << " " << c.delay << " " << c.start;
    }
    // Only the parsed values are compared here, not the returned message; the 1u delay equals one
    // whole period.
    EyeSettings s;
    EyeValuesCheck(s, "1Meg", "1u", "3", "0", "1m", 0, 2e-3);
    EXPECT_DOUBLE_EQ(s.baudrate, 1e6);  // "Meg", and "m" is milli
    EXPECT_EQ(s.eyes, 3);
}

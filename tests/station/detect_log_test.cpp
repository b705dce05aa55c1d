/*
 * Tests DetectLog, which keeps lines for the screen and, between StartLogging and StopLogging,
 * also writes them to a file. The file starts with a header stamped with the start time, the
 * receive frequency and the lock state, and ends with a footer stamped with the stop time. Every
 * line in the file ends in CRLF. The screen keeps only the newest 200 lines, whether or not a file
 * is open. Both calls return an empty string on success and error text otherwise.
 */
#include "station/detect_log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace orvane {
namespace {

using orvane::testing::ReadText;
using orvane::testing::TempDir;

// Fields run year, month, day, hour, minute, second; the header and footer print them day first.
const UtcStamp kStart{2026, 12, 3, 9, 5, 7};
const UtcStamp kStop{2026, 12, 4, 0, 0, 1};

TEST(DetectLog, FileHoldsHeaderEveryLineAndFooter) {
    struct Case {
        double rxKhz;
        bool locked;
        const char* frequencyLine;
        const char* timingLine;
    };
    // The third case shows the frequency cut to eight significant digits, with no trailing zeros.
    const Case cases[] = {
        {0, false, "Receive frequency 0 kHz", "Timing is out of lock"},
        {7040.5, true, "Receive frequency 7040.5 kHz", "Timing is in lock"},
        {0.123456789, false, "Receive frequency 0.12345679 kHz", "Timing is out of lock"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        DetectLog log;
        log.AddLine("before logging");
        ASSERT_EQ(log.StartLogging(dir.File("log.txt"), kStart, c.rxKhz, c.locked), "");
        EXPECT_TRUE(log.IsLogging());
        log.AddLine("Timing now locked");
        log.AddLine("12:02:08  43278.0000  50.7");
        // A sounder name with a NUL in it goes to the file whole, as the window shows it.
        log.AddLine(std::string("12:07:08  43578.0000  50.9 300 78.0000 A\0B", 42));
        ASSERT_EQ(log.StopLogging(kStop), "");
        EXPECT_FALSE(log.IsLogging());
        log.AddLine("after logging");
        EXPECT_EQ(ReadText(dir.File("log.txt")),
                  std::string("Logging started at 03/12/2026 09:05:07 UTC (Computer clock)\r\n") +
                      c.frequencyLine + "\r\n" + c.timingLine +
                      "\r\n"
                      "Timing now locked\r\n"
                      "12:02:08  43278.0000  50.7\r\n" +
                      std::string("12:07:08  43578.0000  50.9 300 78.0000 A\0B\r\n", 44) +
                      "Logging stopped at 04/12/2026 00:00:01 UTC (Computer clock)\r\n");
        // The lines added before and after logging count too: the screen keeps every line, five in
        // all.
        EXPECT_EQ(log.Lines().size(), 5u);
    }
}

TEST(DetectLog, ScreenKeepsTheNewest200LinesWhileTheFileGetsAll) {
    TempDir dir;
    DetectLog log;
    ASSERT_EQ(log.StartLogging(dir.File("log.txt"), kStart, 0, false), "");
    for (int i = 1; i <= 201; ++i) {
        log.AddLine("line " + std::to_string(i));
    }
    // Unlike StopLogging, CloseLog ends the file without a footer.
    log.CloseLog();  // as when the program ends while logging: no footer
    ASSERT_EQ(log.Lines().size(), 200u);
    EXPECT_EQ(log.Lines().front(), "line 2");
    EXPECT_EQ(log.Lines().back(), "line 201");
    const std::string text = ReadText(dir.File("log.txt"));
    EXPECT_NE(text.find("\r\nline 1\r\n"), std::string::npos);
    // The file ends at the last line, with no footer after it.
    EXPECT_EQ(text.substr(text.size() - 10), "line 201\r\n");
    EXPECT_EQ(text.find("Logging stopped"), std::string::npos);
}

TEST(DetectLog, FilesThatCannotBeWrittenAreReported) {
    TempDir dir;
    DetectLog log;
    const std::string missing = dir.File("no/such/folder/log.txt");
    const std::string error = log.StartLogging(missing, kStart, 0, false);
    EXPECT_NE(error.find(missing), std::string::npos);
    // The error names the path and the system's reason.
    EXPECT_NE(error.find("No such file or directory"), std::string::npos);
    EXPECT_FALSE(log.IsLogging());

    // A full disk: the header cannot be written, so logging does not start.
    ASSERT_NE(log.StartLogging("/dev/full", kStart, 0, false), "");
    EXPECT_FALSE(log.IsLogging());
}

}  // namespace
}  // namespace orvane

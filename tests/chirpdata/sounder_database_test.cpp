/*
 * Tests ChirpDB, which builds a table of sounders from text or a file and names the sounder behind
 * a period and chirp time. Lookup looks at entries of the same period and compares chirp times
 * round the period, so times near its two ends meet. The first entry in table order within a
 * second wins, and no match gives "Unknown". Period 720 always gives "US Navy", even with an empty
 * table. Load replaces the table, leaves it empty on any failure and can report why a path was
 * refused.
 */
#include "chirpdata/sounder_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace orvane {
namespace {

using testing::TempDir;

// The 78.5 entry lies within a second of the 78 one, so it is named only where Inskip is out of
// reach. The 0.4 and 899.5 entries sit at the ends of their periods to exercise the wrap round.
constexpr const char* kTable =
    "300 78 0 0 Inskip UK\n"
    "300 78.5 0 0 Shadowed by Inskip\n"
    "300 0.4 0 0 Near zero\n"
    "600 100 0 0 Six hundred\n"
    "900 899.5 0 0 Late in the period\n"
    "720 10 0 0 A 720 s entry\n";

TEST(ChirpDB, NamesTheFirstSounderWithinASecondRoundThePeriod) {
    ChirpDB db;
    db.LoadText(kTable);
    struct Case {
        int period;
        float chirptime;
        const char* name;
    };
    // Traced: 79.3 is 1.3 s from 78 but 0.8 s from 78.5, so the second entry wins; 101.01 is 1.01
    // s from 100, just past the limit.
    const Case cases[] = {
        // Exactly a second either side still matches.
        {300, 78.0f, "Inskip UK"},
        {300, 77.0f, "Inskip UK"},
        {300, 79.0f, "Inskip UK"},
        {300, 79.3f, "Shadowed by Inskip"},
        {600, 101.01f, "Unknown"},
        {600, 98.99f, "Unknown"},
        // Round the period: -899.2 s is 0.8 s, 299.4 s is -0.6 s.
        {900, 0.3f, "Late in the period"},
        {300, 299.8f, "Near zero"},
        // No entry of that period.
        {314, 78.0f, "Unknown"},
        // Whatever the table holds.
        {720, 10.0f, "US Navy"},
        {720, 123.4f, "US Navy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db.Lookup(c.period, c.chirptime), c.name)
            << c.period << " s at " << c.chirptime << " s";
    }
}

TEST(ChirpDB, AnEmptyTableStillKnowsTheNavy) {
    ChirpDB db;
    EXPECT_EQ(db.Lookup(300, 78.0f), "Unknown");
    EXPECT_EQ(db.Lookup(720, 0.0f), "US Navy");
}

TEST(ChirpDB, LoadsAFileAndForgetsItWhenTheNextCannotBeRead) {
    TempDir dir;
    ChirpDB db;
    ASSERT_TRUE(db.Load(dir.Write("Sounders.txt", kTable)));
    EXPECT_EQ(db.GetEntries().size(), 6u);
    EXPECT_EQ(db.Lookup(600, 100.0f), "Six hundred");

    // A failed load drops the table that was loaded before it, so the 600 s entry is gone.
    EXPECT_FALSE(db.Load(dir.File("missing.txt")));
    EXPECT_TRUE(db.GetEntries().empty());
    EXPECT_EQ(db.Lookup(600, 100.0f), "Unknown");

    // Reloads first, so the empty table afterwards shows that the folder's failure cleared it.
    ASSERT_TRUE(db.Load(dir.File("Sounders.txt")));
    EXPECT_FALSE(db.Load(dir.File("")));  // a folder
    EXPECT_TRUE(db.GetEntries().empty());
}

// Only a regular file of sensible size is read, and the reason is told: a FIFO named
// Sounders.txt must not hang the start waiting for a writer, nor a huge file fill the memory.
TEST(ChirpDB, ReadsOnlyARegularFileOfSensibleSizeAndSaysWhyNot) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    dir.Write("huge.txt", std::string(ChirpDB::kMaxFileBytes + 1, '#'));
    // The run of '#' is a single overlong line that is skipped, and the one sounder after it keeps
    // the file kMaxFileBytes - 6 bytes long, under the limit.
    dir.Write("largest.txt", std::string(ChirpDB::kMaxFileBytes - 20, '#') + "\n300 78 0 0 X\n");
    struct Case {
        std::string path;
        bool loads;
        std::string why;
    };
    const Case cases[] = {
        {dir.File("missing.txt"), false, ""},
        {dir.File("fifo"), false, "not a regular file"},
        {dir.File(""), false, "not a regular file"},
        {"/dev/zero", false, "not a regular file"},
        {dir.File("huge.txt"), false, "larger than 1048576 bytes"},
        {dir.File("largest.txt"), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ChirpDB db;
        // Preset so the test proves Load always writes the reason, leaving it empty on success and
        // for a file that is merely missing.
        std::string why = "stale";
        EXPECT_EQ(db.Load(c.path, &why), c.loads);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(db.GetEntries().size(), c.loads ? 1u : 0u);
    }
}

// Every non-empty line not starting with ';' must parse, so the loaded count equals the count of
// such lines, and each line must fit kMaxLine.
TEST(ChirpDB, ShipsADatabaseWhoseEveryLineIsACommentOrASounder) {
    const std::string text = testing::ReadText(ORVANE_SOUNDERS_PATH);
    ASSERT_FALSE(text.empty());
    std::size_t sounderLines = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        EXPECT_LE(line.size(), kMaxLine) << line;
        if (!line.empty() && line[0] != ';') {
            ++sounderLines;
        }
        // When there is no final line end, find gives npos and substr takes the rest; jumping to
        // the end stops the loop.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    ChirpDB db;
    ASSERT_TRUE(db.Load(ORVANE_SOUNDERS_PATH));
    EXPECT_EQ(db.GetEntries().size(), sounderLines);
    EXPECT_EQ(db.Lookup(300, 78.0f), "Inskip UK");
    EXPECT_EQ(db.Lookup(300, 285.0f), "Cordova AK");
}

}  // namespace
}  // namespace orvane

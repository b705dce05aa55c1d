/*
 * Tests ParseSounders, which turns sounder text into ChirpDBEntry records in file order. A line
 * yields an entry only when it holds an integer period, three plain decimal numbers and a
 * non-empty name after them. The name runs from its first non-blank byte to the line end, keeping
 * inner and trailing blanks and any bytes as they are. Comment, blank, malformed and overlong
 * lines are dropped whole, and parsing goes on with the next line.
 */
#include "chirpdata/sounders_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

std::vector<std::string> namesOf(const std::vector<ChirpDBEntry>& entries) {
    std::vector<std::string> names;
    for (const ChirpDBEntry& e : entries) {
        names.push_back(e.name);
    }
    return names;
}

TEST(ParseSounders, ReadsTheFiveItemsOfALine) {
    struct Case {
        std::string line;
        int period;
        float chirptime;
        float aux1;
        float aux2;
        std::string name;
    };
    // The 38-byte name is the longest kept; the skipped list shows that 39 bytes is refused.
    const Case cases[] = {
        {"300 78 0 0 Inskip UK", 300, 78, 0, 0, "Inskip UK"},
        {"300 12.5 0 0 Two words", 300, 12.5f, 0, 0, "Two words"},
        {"  900\t325   2.5\t\t30 Barry", 900, 325, 2.5f, 30, "Barry"},
        {"+300 1.25e1 -3 +4E-1 Signs and exponents", 300, 12.5f, -3, 0.4f, "Signs and exponents"},
        {"300 .5 5. 0 X", 300, 0.5f, 5, 0, "X"},
        {"300 78 0 0 inner  and trailing  ", 300, 78, 0, 0, "inner  and trailing  "},
        {"300 78 0 0\tafter a tab", 300, 78, 0, 0, "after a tab"},
        {"300 78 0 0 Caf\xC3\xA9 \xFF\x01", 300, 78, 0, 0, "Caf\xC3\xA9 \xFF\x01"},  // bytes
        {"300 78 0 0 " + std::string(38, 'n'), 300, 78, 0, 0, std::string(38, 'n')},
        {"-300 78 0 0 Kept as written", -300, 78, 0, 0, "Kept as written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case gets a line end, as it would have in a file.
        const std::vector<ChirpDBEntry> entries = ParseSounders(c.line + "\n");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].period, c.period);
        EXPECT_EQ(entries[0].chirptime, c.chirptime);
        EXPECT_EQ(entries[0].aux1, c.aux1);
        EXPECT_EQ(entries[0].aux2, c.aux2);
        EXPECT_EQ(entries[0].name, c.name);
    }
}

TEST(ParseSounders, SkipsLinesThatDoNotHoldAllFiveItems) {
    // Every numeric field must be a whole token in plain decimal within its type's range, so inf,
    // nan, hexadecimal, 1e50 and 99999999999 are all refused. Only a ';' in the first byte marks a
    // comment; the line led by a blank is dropped for its missing numbers instead.
    const std::string skipped[] = {
        "",
        "   \t",
        ";300 78 0 0 A comment",
        " ;300 78 0 0 Not a comment, but no number",
        "300 78 0 0",
        "300 78 0 0 \t ",
        "300 78 0 Three numbers",
        "300.5 78 0 0 Fraction in the period",
        "300x 78 0 0 Letter after the period",
        "300 78s 0 0 Letter after the chirptime",
        "300 78 0 0x Letter after a number",
        "300 inf 0 0 Infinity",
        "300 nan 0 0 Not a number",
        "300 0x1p3 0 0 Hexadecimal",
        "300 1e50 0 0 Beyond float",
        "99999999999 78 0 0 Beyond int",
        "300 - 0 0 A lone sign",
        "300 +-5 0 0 Two signs",
        "300 . 0 0 A lone point",
        "300 78 0 0 " + std::string(39, 'n'),
    };
    for (const std::string& line : skipped) {
        EXPECT_TRUE(ParseSounders(line + "\n").empty()) << line;
    }
}

TEST(ParseSounders, ReadsARealFileInOrderAroundWhatItSkips) {
    // CR LF and LF endings mix, duplicate lines are kept as separate entries, and the last line is
    // read without a line end.
    const std::string text =
        "; Sounders heard at the station\r\n"
        "300 78 0 0 Inskip UK\r\n"
        "\r\n"
        "300 235 0 0 Cyprus\n"
        "this line is not a sounder\n"
        "300 240 0 0 Cyprus\n"
        "300 240 0 0 Cyprus\n"
        "300 285 0 0 Cordova AK";  // the last line has no line end
    const std::vector<ChirpDBEntry> entries = ParseSounders(text);
    EXPECT_EQ(namesOf(entries),
              (std::vector<std::string>{"Inskip UK", "Cyprus", "Cyprus", "Cyprus", "Cordova AK"}));
    ASSERT_EQ(entries.size(), 5u);
    // The first Cyprus is 235, so entries keep their file order and the duplicates follow it.
    EXPECT_EQ(entries[1].chirptime, 235);
    EXPECT_EQ(entries[4].chirptime, 285);
}

TEST(ParseSounders, SkipsOverlongLinesWholeAndReadsOn) {
    // A valid line of exactly n bytes before its line end: the chirptime gets leading zeros.
    const auto line = [](std::size_t n, const std::string& name) {
        // Traced for n = 80 and "A": 80 - 11 - 1 = 68 zeros, giving 4 + 68 + 7 + 1 = 80 bytes that
        // still parse as 78.
        const std::size_t zeros = n - std::string("300 78 0 0 ").size() - name.size();
        return "300 " + std::string(zeros, '0') + "78 0 0 " + name;
    };
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;
    };
    // A line of 80 bytes before its line end is kept and one of 81 is dropped; a CR is not
    // counted. Without a final line end, 79 bytes is kept and 80 dropped. The 90-byte line is
    // dropped whole, so the C sounder written inside it is never read.
    const Case cases[] = {
        {"80 bytes", line(80, "A") + "\n" + line(20, "B") + "\n", {"A", "B"}},
        {"81 bytes", line(81, "A") + "\n" + line(20, "B") + "\n", {"B"}},
        {"80 bytes and CR LF", line(80, "A") + "\r\n" + line(20, "B"), {"A", "B"}},
        {"79 bytes at the end", line(20, "B") + "\n" + line(79, "A"), {"B", "A"}},
        {"80 bytes at the end", line(20, "B") + "\n" + line(80, "A"), {"B"}},
        {"80 bytes and CR at the end", line(20, "B") + "\n" + line(79, "A") + "\r", {"B", "A"}},
        {"a very long line", std::string(100000, '7') + "\n" + line(20, "B") + "\n", {"B"}},
        {"a long line looking like two",
         line(60, "A") + line(30, "C") + "\n" + line(20, "B"),
         {"B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (const ChirpDBEntry& e : ParseSounders(c.text)) {
            names.push_back(e.name.substr(0, 1));
        }
        EXPECT_EQ(names, c.names);
    }
}

}  // namespace
}  // namespace orvane

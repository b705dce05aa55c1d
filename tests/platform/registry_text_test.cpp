/*
 * Tests the text form of the settings store. ParseRegistryText turns file text into a RegistryKey
 * tree plus an optional damage record, and FormatRegistryText writes a tree back as text. Text and
 * Bytes build RegistryValue items, with Text adding the trailing zero byte that a stored string
 * carries. The tests read a hand-edited file, compare written output with an exact expected text,
 * check that writing and then parsing gives the same tree, and run a table of broken files to see
 * which line is reported and which values survive.
 */
#include "platform/registry_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::platform {
namespace {

RegistryValue Text(const std::string& text) {
    // The string's bytes plus a terminating zero, the size a stored string reports.
    RegistryValue value{kRegString, std::vector<std::uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    return value;
}

// Uses the binary type unless told otherwise; tests pass the integer or string type when they need
// raw bytes of that type.
RegistryValue Bytes(std::vector<std::uint8_t> bytes, std::uint32_t type = kRegBinary) {
    return RegistryValue{type, std::move(bytes)};
}

// Path to the settings key as Find takes it: one name per level, with no backslashes.
const std::vector<std::string> kSettings = {"Software", "Veltrand", "Orvane", "1.0"};

// A file as a person might have edited it: CRLF line ends, comments, a continued hex list,
// a default value, names in another letter case.
TEST(RegistryText, ReadsEveryFormOfValue) {
    // Expected readings: quoted strings undo \" and \\, dword digits are hex and stored low byte
    // first, a trailing backslash joins a hex list to the next line, "@" names the value with an
    // empty name, hex(b) keeps type 0xb, and a path in another case finds the existing key.
    const std::string text =
        "Orvane Registry Version 1.00\r\n"
        "\r\n"
        "; written by hand\r\n"
        "[\\Software\\Veltrand\\Orvane\\1.0]\r\n"
        "\"Station Name\"=\"G4ABC \\\"portable\\\" C:\\\\\"\r\n"
        "\"Time Ref\"=dword:00000001\r\n"
        "\"RMC Offset\"=dword:FFFFFFF3\r\n"
        "\"Rx Delay\"=hex:00,00,00,00,00,00,f8,3f\r\n"
        "\"Sounder Periods\"=hex:2c,01,00,00,\\\r\n"
        "  3a,01,00,00\r\n"
        "\"Empty\"=hex:\r\n"
        "@=\"default\"\r\n"
        "\"Other\"=hex(b):01,02\r\n"
        "\r\n"
        "[\\software\\VELTRAND\\Orvane\\0.9]\r\n"
        "\r\n"
        "; End\r\n";
    const ParsedRegistryText parsed = ParseRegistryText(text);
    // The streamed detail is only evaluated when the check fails, which means damage holds a
    // value.
    EXPECT_FALSE(parsed.damage) << parsed.damage->line << ": " << parsed.damage->reason;

    const RegistryKey* settings = parsed.root.Find(kSettings);
    ASSERT_NE(settings, nullptr);
    const std::vector<std::pair<std::string, RegistryValue>> expected = {
        {"Station Name", Text("G4ABC \"portable\" C:\\")},
        {"Time Ref", Bytes({1, 0, 0, 0}, kRegInteger)},
        {"RMC Offset", Bytes({0xf3, 0xff, 0xff, 0xff}, kRegInteger)},
        {"Rx Delay", Bytes({0, 0, 0, 0, 0, 0, 0xf8, 0x3f})},
        {"Sounder Periods", Bytes({0x2c, 1, 0, 0, 0x3a, 1, 0, 0})},
        {"Empty", Bytes({})},
        {"", Text("default")},
        {"Other", Bytes({1, 2}, 0xb)},
    };
    // Values stay in the order they appear in the file, not sorted by name.
    EXPECT_EQ(settings->Values(), expected);
    const RegistryKey* product = parsed.root.Find({"Software", "Veltrand", "Orvane"});
    ASSERT_NE(product, nullptr);
    // The 0.9 key is kept though it has no values, and it is listed before 1.0 even though it came
    // later in the file.
    ASSERT_EQ(product->SubKeys().size(), 2u);
    EXPECT_EQ(product->SubKeys()[0].Name(), "0.9");
    EXPECT_EQ(product->SubKeys()[1].Name(), "1.0");
}

TEST(RegistryText, WritesTheRegistryExportForm) {
    RegistryKey root;
    RegistryKey* key = &root;
    for (const std::string& name : kSettings) {
        key = &key->AddSubKey(name);
    }
    key->SetValue("Station Name", Text("G4ABC"));
    key->SetValue("Time Ref", Bytes({1, 0, 0, 0}, kRegInteger));
    key->SetValue("Rx Delay", Bytes({0, 0, 0, 0, 0, 0, 0xf8, 0x3f}));
    // A string holding a line feed cannot be written as a quoted string, so it is written as
    // hex(1) with its bytes and its zero.
    key->SetValue("Line", Text("a\nb"));
    std::vector<std::uint8_t> periods;
    // Thirty bytes are too many for one line, so the writer breaks after 21 bytes with a backslash
    // and goes on with an indented line.
    for (int i = 0; i < 30; ++i) {
        periods.push_back(static_cast<std::uint8_t>(i));
    }
    key->SetValue("Periods", Bytes(periods));

    // Every parent key gets its own header and a blank line even when it has no values, and the
    // text ends with "; End".
    EXPECT_EQ(FormatRegistryText(root),
              "Orvane Registry Version 1.00\n"
              "\n"
              "[\\Software]\n\n"
              "[\\Software\\Veltrand]\n\n"
              "[\\Software\\Veltrand\\Orvane]\n\n"
              "[\\Software\\Veltrand\\Orvane\\1.0]\n"
              "\"Station Name\"=\"G4ABC\"\n"
              "\"Time Ref\"=dword:00000001\n"
              "\"Rx Delay\"=hex:00,00,00,00,00,00,f8,3f\n"
              "\"Line\"=hex(1):61,0a,62,00\n"
              "\"Periods\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\\\n"
              "  15,16,17,18,19,1a,1b,1c,1d\n"
              "\n"
              "; End\n");
}

TEST(RegistryText, WhatIsWrittenReadsBackUnchanged) {
    RegistryKey root;
    // A value on the root key itself, and a key name with quotes and brackets, test the edges of
    // the header form.
    root.SetValue("at the root", Bytes({7}, kRegInteger));
    RegistryKey& key = root.AddSubKey("Key \"with\" ]odd[ name");
    key.SetValue("", Text(""));
    key.SetValue("quote\" and \\", Text("quote\" and \\ and ; and = and \xc3\xa9"));
    // The explicit length keeps the embedded zero byte and the text after it, which a plain C
    // string would lose.
    key.SetValue("control", Text(std::string("tab\there\r\nzero\0inside", 22)));
    // A string with no zero, a two-byte integer, an empty none value and a type above any named
    // one must all come back with the same type and bytes.
    key.SetValue("no zero", Bytes({'a', 'b'}, kRegString));
    key.SetValue("expand", Text("%HOME%"));
    key.SetValue("short dword", Bytes({1, 2}, kRegInteger));
    key.SetValue("none", Bytes({}, kRegNone));
    key.SetValue("big type", Bytes({1}, 0xffffffff));
    std::vector<std::uint8_t> big(1000);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<std::uint8_t>(i * 7);
    }
    key.SetValue("big", Bytes(big));
    key.AddSubKey("empty").AddSubKey("deeper");

    const std::string text = FormatRegistryText(root);
    const ParsedRegistryText parsed = ParseRegistryText(text);
    EXPECT_FALSE(parsed.damage) << parsed.damage->line << ": " << parsed.damage->reason << "\n"
                                << text;
    // Tree equality covers names, value order, types and bytes; writing the parsed tree again must
    // also give the same text.
    EXPECT_EQ(parsed.root, root);
    EXPECT_EQ(FormatRegistryText(parsed.root), text);
}

struct DamageCase {
    const char* what;
    std::string body;  // after the header line
    int line;          // of the first damage
    // Values of [\K] expected to survive, in order.
    std::vector<std::string> kept;
};

// Makes the output name the case by its what text instead of printing the whole struct.
void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.what;
}

class RegistryTextDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(RegistryTextDamage, IsReportedAndLeavesOutOnlyTheBrokenPart) {
    const DamageCase& c = GetParam();
    const ParsedRegistryText parsed = ParseRegistryText("Orvane Registry Version 1.00\n" + c.body);
    ASSERT_TRUE(parsed.damage);
    EXPECT_EQ(parsed.damage->line, c.line) << parsed.damage->reason;
    EXPECT_FALSE(parsed.damage->reason.empty());
    std::vector<std::string> kept;
    // If K itself did not survive, no values are expected.
    if (const RegistryKey* key = parsed.root.Find({"K"})) {
        for (const auto& [name, value] : key->Values()) {
            kept.push_back(name);
        }
    }
    EXPECT_EQ(kept, c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RegistryTextDamage,
    ::testing::Values(
        DamageCase{"cut inside a value", "[\\K]\n\"a\"=dword:1\n\"b\"=\"hal", 4, {"a"}},
        DamageCase{"cut inside a dword", "[\\K]\n\"a\"=dword:1\n\"b\"=dword:000", 4, {"a"}},
        DamageCase{
            "cut after a whole line", "[\\K]\n\"a\"=dword:1\n\"b\"=dword:2\n", 5, {"a", "b"}},
        DamageCase{"cut inside a continued hex list",
                   "[\\K]\n\"a\"=dword:1\n\"b\"=hex:01,\\\n  02,\\\n",
                   4,
                   {"a"}},
        DamageCase{"cut inside the continuation line",
                   "[\\K]\n\"a\"=dword:1\n\"b\"=hex:01,\\\n  02,0",
                   4,
                   {"a"}},
        DamageCase{"cut inside a key line", "[\\K]\n\"a\"=dword:1\n\n[\\Oth", 5, {"a"}},
        DamageCase{"cut inside the end line", "[\\K]\n\"a\"=dword:1\n\n; E", 5, {"a"}},
        DamageCase{"broken value line between good ones",
                   "[\\K]\n\"a\"=dword:1\n\"b\"=dword:xyz\n\"c\"=\"3\"\n; End\n",
                   4,
                   {"a", "c"}},
        DamageCase{"broken key line leaves out its values",
                   "[\\K]\n\"a\"=dword:1\n[K\\L]\n\"x\"=dword:1\n[\\K]\n\"c\"=\"3\"\n; End\n",
                   4,
                   {"a", "c"}},
        DamageCase{"empty name in a key path",
                   "[\\K\\\\L]\n\"x\"=dword:1\n[\\K]\n\"a\"=dword:1\n; End\n",
                   2,
                   {"a"}},
        DamageCase{
            "value before any key", "\"x\"=dword:1\n[\\K]\n\"a\"=dword:1\n; End\n", 2, {"a"}},
        DamageCase{
            "nine-digit dword", "[\\K]\n\"a\"=dword:000000001\n\"b\"=dword:1\n; End\n", 3, {"b"}},
        DamageCase{"one-digit hex byte", "[\\K]\n\"a\"=hex:1,02\n\"b\"=dword:1\n; End\n", 3, {"b"}},
        DamageCase{
            "hex list ending in a comma", "[\\K]\n\"a\"=hex:01,\n\"b\"=dword:1\n; End\n", 3, {"b"}},
        DamageCase{"unknown escape in a string",
                   "[\\K]\n\"a\"=\"C:\\temp\"\n\"b\"=dword:1\n; End\n",
                   3,
                   {"b"}},
        DamageCase{"text after a string", "[\\K]\n\"a\"=\"x\" y\n\"b\"=dword:1\n; End\n", 3, {"b"}},
        DamageCase{"unknown type", "[\\K]\n\"a\"=qword:1\n\"b\"=dword:1\n; End\n", 3, {"b"}},
        DamageCase{"name without quotes", "[\\K]\na=dword:1\n\"b\"=dword:1\n; End\n", 3, {"b"}},
        DamageCase{"text after the end line",
                   "[\\K]\n\"a\"=dword:1\n; End\n[\\K]\n\"b\"=dword:1\n",
                   5,
                   {"a"}}));

TEST(RegistryText, AFileThatIsNotOneOfOursGivesNothing) {
    for (const char* text :
         {"", "Orvane Registry Version 1.00",
          "Windows Registry Editor Version 5.00\n\n[\\K]\n\"a\"=dword:1\n; End\n",
          "[\\K]\n\"a\"=dword:1\n; End\n"}) {
        const ParsedRegistryText parsed = ParseRegistryText(text);
        ASSERT_TRUE(parsed.damage) << text;
        EXPECT_EQ(parsed.damage->line, 1);
        EXPECT_EQ(parsed.root, RegistryKey()) << text;
    }
}

// Wherever a full disk or a crash cut the file, the cut is seen, and every value read is one
// the whole file holds, never the start of one.
TEST(RegistryText, AFileCutAnywhereIsBrokenAndHoldsNoPartOfAValue) {
    RegistryKey root;
    // A sibling key sorts before K, so some cuts fall before K's section and some inside or after
    // it.
    root.AddSubKey("Software").AddSubKey("L").SetValue("x", Text("y"));
    RegistryKey& key = root.AddSubKey("Software").AddSubKey("K");
    key.SetValue("Station Name", Text("G4ABC portable"));
    key.SetValue("Time Ref", Bytes({1, 0, 0, 0}, kRegInteger));
    key.SetValue("Rx Delay", Bytes({0, 0, 0, 0, 0, 0, 0xf8, 0x3f}));
    key.SetValue("Periods", Bytes(std::vector<std::uint8_t>(64, 0x2c)));
    const std::string text = FormatRegistryText(root);

    // Only the last line feed can go without loss.
    for (std::size_t size = 0; size + 1 < text.size(); ++size) {
        // Every shorter prefix must be reported as damage, whether it ends between lines or in the
        // middle of one.
        const ParsedRegistryText parsed = ParseRegistryText(text.substr(0, size));
        ASSERT_TRUE(parsed.damage) << "cut after " << size << " bytes";
        const RegistryKey* cut = parsed.root.Find({"Software", "K"});
        // A cut before K's header leaves no K, which is allowed.
        if (cut == nullptr) {
            continue;
        }
        for (const auto& [name, value] : cut->Values()) {
            // Any value kept from a cut file must match the written one byte for byte.
            EXPECT_EQ(value, *key.FindValue(name)) << name << ", cut after " << size << " bytes";
        }
    }
    // Dropping only the final line feed still gives a clean parse.
    EXPECT_FALSE(ParseRegistryText(text.substr(0, text.size() - 1)).damage);
}

}  // namespace
}  // namespace orvane::platform

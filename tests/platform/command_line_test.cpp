/*
 * Checks CommandLine parsing through one helper, Parse, which builds a parser over a Parsed
 * record, registers one flag and one repeatable checked value, optionally sets a fixed number of
 * operand slots, and parses the given words after a program name. The parser gets the help and
 * version booleans when it is built, then its options through AddFlag and AddValue and its operand
 * targets through SetOperands, all before Parse runs. Each test passes a table of cases through
 * the helper and compares either the filled record or the error text Parse wrote.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace orvane::platform {
namespace {

// A program with a flag, a checked value that may be repeated, and `operands` operands (or, when
// it says nothing about them, none).
struct Parsed {
    // ok holds what Parse returned; error holds the message Parse writes when that result is
    // false.
    bool ok = false;
    std::string error;
    bool flag = false;
    // Gets every argument the checker saw, the rejected ones too, because the lambda stores the
    // value before it tests it.
    std::vector<std::string> values;
    std::vector<std::string> operands;
    bool help = false;
    bool version = false;
};

// With nullopt SetOperands is never called, so every operand is an error; a count of zero still
// calls it with no slots.
Parsed Parse(std::vector<std::string> args, std::optional<size_t> operands = std::nullopt) {
    Parsed parsed;
    CommandLine line(parsed.help, parsed.version);
    line.AddFlag("--flag", parsed.flag);
    // The checker accepts anything but "bad", and the description "not 'bad'" shows up in the
    // invalid-value message.
    line.AddValue("-v,--value", "not 'bad'", [&](const std::string& value) {
        parsed.values.push_back(value);
        return value != "bad";
    });
    if (operands) {
        // The slots are sized before any pointers are taken, because resizing the vector later
        // could reallocate it and leave the pointers dangling.
        parsed.operands.resize(*operands);
        std::vector<std::string*> targets;
        for (std::string& operand : parsed.operands) {
            targets.push_back(&operand);
        }
        line.SetOperands(targets, "missing operand", "too many operands");
    }
    // Parse takes the program name as its first word, so the helper adds one and the cases list
    // only the real arguments.
    args.insert(args.begin(), "program");
    parsed.ok = line.Parse(args, parsed.error);
    return parsed;
}

using Strings = std::vector<std::string>;

TEST(CommandLine, ReadsOptionsInEveryFormWithOperandsAnywhere) {
    struct Case {
        Strings args;
        bool flag;
        Strings values;
        Strings operands;
    };
    const Case cases[] = {
        {{}, false, {}, {}},
        {{"a", "--flag", "b"}, true, {}, {"a", "b"}},
        {{"--value", "x", "a", "--value=y", "-v", "z", "-vw"}, false, {"x", "y", "z", "w"}, {"a"}},
        {{"--value", "-1.5", "-"}, false, {"-1.5"}, {"-"}},  // a value may start with '-'
        {{"--value", "--flag"}, false, {"--flag"}, {}},
        {{"--", "--flag", "-v"}, false, {}, {"--flag", "-v"}},  // "--" ends the options
    };
    for (const Case& c : cases) {
        // The number of expected operands is also the number of operand slots, so every case fills
        // exactly that many; {"a","--flag","b"} gives two slots holding "a" and "b".
        const Parsed parsed = Parse(c.args, c.operands.size());
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.flag, c.flag);
        EXPECT_EQ(parsed.values, c.values);
        EXPECT_EQ(parsed.operands, c.operands);
        EXPECT_FALSE(parsed.help || parsed.version);
    }
}

// With neither operands are needed.
TEST(CommandLine, HelpAndVersionAreAskedForInTheirShortAndLongForms) {
    for (const auto& [arg, help, version] : {std::tuple{"--help", true, false},
                                             {"-h", true, false},
                                             {"--version", false, true},
                                             {"-V", false, true}}) {
        SCOPED_TRACE(arg);
        // Two operand slots are declared and none are passed, yet ok must be true because help or
        // version is set.
        const Parsed parsed = Parse({arg}, 2);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.help, help);
        EXPECT_EQ(parsed.version, version);
    }
}

TEST(CommandLine, SaysWhatIsWrongWithAMalformedCommandLine) {
    struct Case {
        Strings args;
        const char* error;
        // Cases that leave operands at nullopt have no slots, so any operand, even one after "--",
        // is reported as extra.
        std::optional<size_t> operands = std::nullopt;
    };
    const Case cases[] = {
        {{"a"}, "missing operand", 2},
        {{"a", "b", "c"}, "too many operands", 2},
        {{"a"}, "extra operand 'a'"},
        {{"--flag", "--", "-v"}, "extra operand '-v'"},
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"a", "-x", "b"}, "unrecognized option '-x'"},
        {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
        {{"a", "--value"}, "option '--value' requires an argument"},
        {{"-v"}, "option '-v' requires an argument"},
        {{"--value="}, "option '--value' requires an argument"},
        {{"--value", "ok", "--value", "bad"}, "invalid value 'bad' for --value (not 'bad')"},
    };
    for (const Case& c : cases) {
        const Parsed parsed = Parse(c.args, c.operands);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.error, c.error);
    }
}

}  // namespace
}  // namespace orvane::platform

/*
 * Tests Registry, a key and value store kept in a settings file, using a temporary folder pair
 * given through RegistryFolders. Most tests open a Registry for a scope, open or make a key path,
 * write and read typed values, and then open a second Registry on the same folders to show the
 * changes reached the file. Key operations report failure by returning false, while value reads
 * and writes throw RegistryError, which ErrorOf turns into text. Other tests cut the file, cap the
 * process file size, make a folder unusable or run as an ordinary user, and check that the damage
 * is reported, that failed saves leave the old file, and that read-only scopes refuse changes.
 */
#include "platform/registry.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process_limits.h"
#include "tests/support/temp_dir.h"

namespace orvane::platform {
namespace {

using orvane::testing::AsOrdinaryUser;
using orvane::testing::FileSizeLimit;

using orvane::testing::ReadText;
using orvane::testing::TempDir;

// The leading backslash makes this a full path from the root; a path without it is read below the
// currently open key.
constexpr const char* kSettingsKey = "\\Software\\Veltrand\\Orvane\\1.0";

// Fixture that gives each test its own temporary folder with separate user and machine subfolders,
// so the two scopes use separate files.
class RegistryTest : public ::testing::Test {
  protected:
    TempDir dir_;
    // Declared after dir_ because members are built in declaration order and these paths come from
    // dir_.
    RegistryFolders folders_{dir_.File("user"), dir_.File("machine")};

    // Each call builds a fresh Registry over the same folders, and one opened after a write reads
    // what that write saved.
    Registry Open(RegistryScope scope = RegistryScope::CurrentUser) {
        return Registry(scope, folders_);
    }
    // Path of the current-user settings file, which the tests read as raw text or cut to damage
    // it.
    std::string UserFile() const { return dir_.File("user/settings.reg"); }
};

// The text of the RegistryError `action` raises, or "no error".
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RegistryError& error) {
        return error.what();
    }
    return "no error";
}

TEST_F(RegistryTest, EveryValueTypeReadsBackFromTheFile) {
    // The strings include an empty one, quotes and backslashes, non-ASCII bytes and control
    // characters, and the file form must escape and restore all of them.
    const std::vector<std::string> strings = {"", "G4ABC", "Station \"7\" C:\\",
                                              "\xc3\xa9t\xc3\xa9", "tab\tand\nline"};
    const std::vector<std::int32_t> integers = {0, 1, -13, INT_MIN, INT_MAX};
    // Signed zero, a denormal, infinity and NaN test that the stored eight bytes are kept exactly,
    // not just a close decimal.
    const std::vector<double> floats = {0.0,
                                        -0.0,
                                        7000.5,
                                        11025.000000001,
                                        std::numeric_limits<double>::denorm_min(),
                                        std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN()};
    std::vector<std::vector<std::uint8_t>> blocks;
    // The sizes include the four-byte and eight-byte widths of integers and floats, so binary data
    // of those lengths has to keep its binary form.
    for (std::size_t size : {0, 1, 4, 8, 1000}) {
        std::vector<std::uint8_t> block(size);
        for (std::size_t i = 0; i < size; ++i) {
            // Byte i is (255 - 13*i) mod 256, so 255, 242, 229 and so on; the size_t result wraps
            // for larger i and the cast keeps the low byte.
            block[i] = static_cast<std::uint8_t>(255 - i * 13);
        }
        blocks.push_back(block);
    }
    {
        // This writer is scoped so it is destroyed before the reader opens, and the reader sees
        // only what is in the file.
        Registry registry = Open();
        ASSERT_TRUE(registry.OpenKey(kSettingsKey, true));
        for (std::size_t i = 0; i < strings.size(); ++i) {
            registry.WriteString("s" + std::to_string(i), strings[i]);
        }
        for (std::size_t i = 0; i < integers.size(); ++i) {
            registry.WriteInteger("i" + std::to_string(i), integers[i]);
        }
        registry.WriteBool("yes", true);
        registry.WriteBool("no", false);
        for (std::size_t i = 0; i < floats.size(); ++i) {
            registry.WriteFloat("f" + std::to_string(i), floats[i]);
        }
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            registry.WriteBinaryData("b" + std::to_string(i), blocks[i]);
        }
    }
    Registry registry = Open();
    ASSERT_TRUE(registry.OpenKey(kSettingsKey, false));
    // An empty damage text means the file parsed with no problems.
    EXPECT_EQ(registry.GetDamage(), "");
    for (std::size_t i = 0; i < strings.size(); ++i) {
        EXPECT_EQ(registry.ReadString("s" + std::to_string(i)), strings[i]);
        // A string's data size counts its terminating zero byte, so the empty string reports 1.
        EXPECT_EQ(registry.GetDataSize("s" + std::to_string(i)),
                  static_cast<int>(strings[i].size()) + 1);
    }
    for (std::size_t i = 0; i < integers.size(); ++i) {
        EXPECT_EQ(registry.ReadInteger("i" + std::to_string(i)), integers[i]);
        EXPECT_EQ(registry.GetDataSize("i" + std::to_string(i)), 4);
    }
    EXPECT_TRUE(registry.ReadBool("yes"));
    EXPECT_FALSE(registry.ReadBool("no"));
    // A bool is stored as an integer, and true reads back as 1.
    EXPECT_EQ(registry.ReadInteger("yes"), 1);
    for (std::size_t i = 0; i < floats.size(); ++i) {
        // Comparing bit patterns lets NaN match itself and tells -0.0 apart from 0.0, which ==
        // would treat as equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(registry.ReadFloat("f" + std::to_string(i))),
                  std::bit_cast<std::uint64_t>(floats[i]))
            << floats[i];
        EXPECT_EQ(registry.GetDataSize("f" + std::to_string(i)), 8);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::string name = "b" + std::to_string(i);
        // The buffer is three bytes too long and filled with 0xee, so the returned count shows how
        // many bytes were really written.
        std::vector<std::uint8_t> buffer(blocks[i].size() + 3, 0xee);
        EXPECT_EQ(registry.ReadBinaryData(name, buffer), blocks[i].size());
        buffer.resize(blocks[i].size());
        EXPECT_EQ(buffer, blocks[i]);
        EXPECT_EQ(registry.GetDataSize(name), static_cast<int>(blocks[i].size()));
    }
    // A missing value gives -1 instead of throwing.
    EXPECT_EQ(registry.GetDataSize("absent"), -1);
}

TEST_F(RegistryTest, FloatsAndIntegersAreStoredLeastSignificantByteFirst) {
    Registry registry = Open();
    ASSERT_TRUE(registry.OpenKey(kSettingsKey, true));
    registry.WriteFloat("Rx Delay", 1.5);
    registry.WriteInteger("RMC Offset", -13);
    const std::string text = ReadText(UserFile());
    // 1.5 as a double has the bit pattern 0x3ff8000000000000, and stored low byte first that is
    // six zero bytes, then f8, then 3f.
    EXPECT_NE(text.find("\"Rx Delay\"=hex:00,00,00,00,00,00,f8,3f\n"), std::string::npos) << text;
    // -13 as a 32-bit two's complement number is 0xfffffff3, which is written as dword text.
    EXPECT_NE(text.find("\"RMC Offset\"=dword:fffffff3\n"), std::string::npos) << text;
}

TEST_F(RegistryTest, ReadsAndWritesThatCannotBeDoneRaiseTheirErrorTexts) {
    Registry registry = Open();
    ASSERT_TRUE(registry.OpenKey(kSettingsKey, true));
    registry.WriteString("Station Name", "G4ABC");
    registry.WriteInteger("Time Ref", 1);
    registry.WriteFloat("Rx Freq", 7000);
    registry.WriteBinaryData("Short", std::vector<std::uint8_t>{1, 2, 3, 4});
    // Six bytes will not fit the four-byte buffer below, so reading this value must fail instead
    // of cutting it short.
    registry.WriteBinaryData("Sounder Periods", std::vector<std::uint8_t>(6));
    std::uint8_t buffer[4];
    struct Case {
        const char* what;
        std::function<void()> action;
        const char* error;
    };
    // A wrong type throws "Invalid data type"; a missing value, or one larger than the buffer,
    // throws "Failed to get data". A float needs eight bytes of data even when stored as binary,
    // and a name with a line feed is refused on write with the reason added.
    const Case cases[] = {
        {"integer from a string", [&] { registry.ReadInteger("Station Name"); },
         "Invalid data type for 'Station Name'"},
        {"string from an integer", [&] { registry.ReadString("Time Ref"); },
         "Invalid data type for 'Time Ref'"},
        {"float from an integer", [&] { registry.ReadFloat("Time Ref"); },
         "Invalid data type for 'Time Ref'"},
        {"float from 4 bytes", [&] { registry.ReadFloat("Short"); },
         "Invalid data type for 'Short'"},
        {"float from a string", [&] { registry.ReadFloat("Station Name"); },
         "Invalid data type for 'Station Name'"},
        {"Boolean from a float", [&] { registry.ReadBool("Rx Freq"); },
         "Invalid data type for 'Rx Freq'"},
        {"binary from a string", [&] { registry.ReadBinaryData("Station Name", buffer); },
         "Invalid data type for 'Station Name'"},
        {"binary larger than the buffer",
         [&] { registry.ReadBinaryData("Sounder Periods", buffer); },
         "Failed to get data for 'Sounder Periods'"},
        {"missing integer", [&] { registry.ReadInteger("PPS Falling"); },
         "Failed to get data for 'PPS Falling'"},
        {"missing string", [&] { registry.ReadString("GPS Port"); },
         "Failed to get data for 'GPS Port'"},
        {"name with a line feed", [&] { registry.WriteString("GPS\nPort", "COM1"); },
         "Failed to set data for 'GPS\nPort': the name holds a control character"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf(c.action), c.error) << c.what;
    }
    // None of the failed reads or refused writes above changed the stored value.
    EXPECT_EQ(registry.ReadString("Station Name"), "G4ABC");

    // Once the key is closed, reads report missing data, writes say no key is open, and
    // ValueExists returns false instead of throwing.
    registry.CloseKey();
    EXPECT_EQ(ErrorOf([&] { registry.ReadString("Station Name"); }),
              "Failed to get data for 'Station Name'");
    EXPECT_EQ(ErrorOf([&] { registry.WriteInteger("Time Ref", 0); }),
              "Failed to set data for 'Time Ref': no key is open");
    EXPECT_FALSE(registry.ValueExists("Station Name"));
}

TEST_F(RegistryTest, KeysAreOpenedMadeAndListed) {
    Registry registry = Open();
    EXPECT_FALSE(registry.KeyExists(kSettingsKey));
    EXPECT_FALSE(registry.OpenKey("\\Software\\Veltrand\\Orvane", false));
    // Asking about a missing key, or failing to open one, must not create the settings file.
    EXPECT_FALSE(std::filesystem::exists(UserFile())) << "looking made a file";

    ASSERT_TRUE(registry.OpenKey(kSettingsKey, true));
    EXPECT_EQ(registry.GetCurrentPath(), kSettingsKey);
    // Key paths ignore letter case, so this differently cased path finds the key made above.
    EXPECT_TRUE(registry.KeyExists("\\SOFTWARE\\veltrand\\orvane\\1.0"));
    // These siblings sort in one order as text and another as numbers, which makes the listing
    // order visible.
    for (const char* version : {"0.9", "Abc", "0.10", "0.95"}) {
        ASSERT_TRUE(
            registry.OpenKey(std::string("\\Software\\Veltrand\\Orvane\\") + version, true));
    }
    ASSERT_TRUE(registry.OpenKey("\\Software\\Veltrand", false));
    EXPECT_TRUE(registry.HasSubKeys());
    ASSERT_TRUE(registry.OpenKey("Orvane", false)) << "a path without '\\' is below the open key";
    EXPECT_EQ(registry.GetCurrentPath(), "\\Software\\Veltrand\\Orvane");
    // Subkey names come back sorted by character, not by number, so "0.10" comes before "0.9".
    EXPECT_EQ(registry.GetKeyNames(),
              (std::vector<std::string>{"0.10", "0.9", "0.95", "1.0", "Abc"}));
    ASSERT_TRUE(registry.OpenKey("0.9", false));
    EXPECT_FALSE(registry.HasSubKeys());
    EXPECT_TRUE(registry.GetKeyNames().empty());
    // A path with an empty name between two backslashes is refused even when creation is asked
    // for.
    EXPECT_FALSE(registry.OpenKey("\\Software\\\\Veltrand", true));
    EXPECT_EQ(registry.GetCurrentPath(), "\\Software\\Veltrand\\Orvane\\0.9")
        << "a failed open keeps the key";

    // Value names ignore letter case and keep the order of first writing.
    registry.WriteInteger("Time Ref", 1);
    registry.WriteString("Station Name", "A");
    // Writing the name in another case replaces the value but keeps the first spelling and its
    // place in the order.
    registry.WriteInteger("TIME REF", 0);
    EXPECT_EQ(registry.GetValueNames(), (std::vector<std::string>{"Time Ref", "Station Name"}));
    EXPECT_EQ(registry.ReadInteger("time ref"), 0);

    // A Registry opened afterwards sees a key that was made but never given values, so creating a
    // key alone is saved.
    const Registry reread = Open();
    EXPECT_TRUE(reread.KeyExists("\\Software\\Veltrand\\Orvane\\Abc"));
}

TEST_F(RegistryTest, CopyKeyCopiesTheWholeTreeOnlyToANewKey) {
    Registry registry = Open();
    ASSERT_TRUE(registry.OpenKey("\\Software\\Veltrand\\Orvane\\0.9", true));
    registry.WriteString("Station Name", "G4ABC");
    registry.WriteInteger("Time Ref", 1);
    ASSERT_TRUE(registry.OpenKey("Deeper\\Still", true));
    registry.WriteFloat("x", 2.5);

    EXPECT_TRUE(registry.CopyKey("\\Software\\Veltrand\\Orvane\\0.9", kSettingsKey));
    // Copying fails when the target already exists or, on the next line, when the source is
    // missing.
    EXPECT_FALSE(registry.CopyKey("\\Software\\Veltrand\\Orvane\\0.9", kSettingsKey));
    EXPECT_FALSE(registry.CopyKey("\\Software\\Veltrand\\Orvane\\0.8", "\\Software\\X"));
    // Into its own subtree: what is copied is the source as it was.
    EXPECT_TRUE(registry.CopyKey("\\Software\\Veltrand\\Orvane\\0.9",
                                 "\\Software\\Veltrand\\Orvane\\0.9\\Copy"));

    Registry reread = Open();
    // Each of the three keys must hold the same two values in the same order and the nested
    // Deeper\Still key with its float.
    for (const char* key : {kSettingsKey, "\\Software\\Veltrand\\Orvane\\0.9",
                            "\\Software\\Veltrand\\Orvane\\0.9\\Copy"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(reread.OpenKey(key, false));
        EXPECT_EQ(reread.GetValueNames(), (std::vector<std::string>{"Station Name", "Time Ref"}));
        EXPECT_EQ(reread.ReadString("Station Name"), "G4ABC");
        ASSERT_TRUE(reread.OpenKey("Deeper\\Still", false));
        EXPECT_EQ(reread.ReadFloat("x"), 2.5);
    }
    ASSERT_TRUE(reread.OpenKey("\\Software\\Veltrand\\Orvane\\0.9\\Copy", false));
    // The copy holds only Deeper and no nested Copy, because the source was read before the copy
    // was added to it.
    EXPECT_EQ(reread.GetKeyNames(), std::vector<std::string>{"Deeper"});
}

TEST_F(RegistryTest, DeleteKeyRemovesEverythingBelow) {
    Registry registry = Open();
    ASSERT_TRUE(registry.OpenKey("\\Software\\Veltrand\\Orvane\\0.9", true));
    ASSERT_TRUE(registry.OpenKey(std::string(kSettingsKey) + "\\Sub", true));
    registry.WriteInteger("x", 1);

    EXPECT_TRUE(registry.DeleteKey(kSettingsKey));
    EXPECT_FALSE(registry.IsKeyOpen()) << "the open key was inside";
    EXPECT_FALSE(registry.DeleteKey(kSettingsKey));
    // The root, given as "\\" or as an empty path, cannot be deleted.
    EXPECT_FALSE(registry.DeleteKey("\\"));
    EXPECT_FALSE(registry.DeleteKey(""));

    Registry reread = Open();
    EXPECT_FALSE(reread.KeyExists(kSettingsKey));
    EXPECT_FALSE(reread.KeyExists(std::string(kSettingsKey) + "\\Sub"));
    ASSERT_TRUE(reread.OpenKey("\\Software\\Veltrand\\Orvane", false));
    // Only the deleted key and its subtree are gone; the sibling 0.9 stays.
    EXPECT_EQ(reread.GetKeyNames(), std::vector<std::string>{"0.9"});
}

TEST_F(RegistryTest, TheTwoScopesAreSeparateFiles) {
    Registry registry = Open();
    ASSERT_TRUE(registry.OpenKey(kSettingsKey, true));
    registry.WriteString("Station Name", "user");
    // Changing scope closes the open key, and later calls use the other scope's file.
    registry.SetScope(RegistryScope::LocalMachine);
    EXPECT_FALSE(registry.IsKeyOpen());
    EXPECT_FALSE(registry.KeyExists(kSettingsKey));
    ASSERT_TRUE(registry.OpenKey(kSettingsKey, true));
    registry.WriteFloat("Sample Rate", 11025.25);
    EXPECT_EQ(registry.GetFilePath(), dir_.File("machine/settings.reg"));
    registry.SetScope(RegistryScope::CurrentUser);
    ASSERT_TRUE(registry.OpenKey(kSettingsKey, false));
    EXPECT_FALSE(registry.ValueExists("Sample Rate"));
    EXPECT_EQ(registry.ReadString("Station Name"), "user");

    Registry machine = Open(RegistryScope::LocalMachine);
    ASSERT_TRUE(machine.OpenKey(kSettingsKey, false));
    EXPECT_EQ(machine.ReadFloat("Sample Rate"), 11025.25);
    EXPECT_FALSE(machine.ValueExists("Station Name"));
}

// Sets environment variables for a test and puts them back.
class Environment {
  public:
    // Only the first Set of a name saves its old value, so repeated Sets still restore what was
    // there before; a null value unsets the variable.
    void Set(const char* name, const char* value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts back every saved variable, unsetting the ones that were absent, when the object goes
    // out of scope.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

  private:
    // Value of each variable before its first Set, with nullopt meaning it was not set.
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(RegistryFolders, ComeFromTheEnvironment) {
    struct Case {
        const char* userDir;
        const char* xdg;
        const char* machineDir;
        const char* user;
        const char* machine;
    };
    // A non-empty override wins for each scope. Without one, the user folder is XDG_CONFIG_HOME
    // plus orvane when that is absolute, and otherwise HOME's .config/orvane. So "relative" gives
    // /home/op/.config/orvane, and an empty machine override gives /etc/orvane.
    const Case cases[] = {
        {"/tmp/u", "/x", "/tmp/m", "/tmp/u", "/tmp/m"},
        {nullptr, "/x/config", nullptr, "/x/config/orvane", "/etc/orvane"},
        {nullptr, "relative", nullptr, "/home/op/.config/orvane", "/etc/orvane"},
        {nullptr, nullptr, "", "/home/op/.config/orvane", "/etc/orvane"},
        {"", "", nullptr, "/home/op/.config/orvane", "/etc/orvane"},
    };
    for (const Case& c : cases) {
        // Built inside the loop, so every row starts from the environment the test began with and
        // is restored after it.
        Environment environment;
        // HOME is fixed so the fallback paths can be predicted.
        environment.Set("HOME", "/home/op");
        environment.Set("ORVANE_USER_CONFIG_DIR", c.userDir);
        environment.Set("XDG_CONFIG_HOME", c.xdg);
        environment.Set("ORVANE_MACHINE_CONFIG_DIR", c.machineDir);
        const RegistryFolders folders = RegistryFolders::FromEnvironment();
        EXPECT_EQ(folders.currentUser, c.user);
        EXPECT_EQ(folders.localMachine, c.machine);
    }
}

TEST_F(RegistryTest, ASaveThatFailsPartWayLeavesTheOldFile) {
    Registry registry = Open();
    ASSERT_TRUE(registry.OpenKey(kSettingsKey, true));
    registry.WriteString("Station Name", "G4ABC");
    const std::string before = ReadText(UserFile());
    // The file has to be large enough that half its size is a real cap, well below what a full
    // rewrite with the new block needs.
    ASSERT_GT(before.size(), 60u);
    {
        // Limits the size of files the process can write to half the current file, so saving the
        // 4000-byte block fails part way; the limit ends with this block.
        FileSizeLimit limit(before.size() / 2);
        const std::string error =
            ErrorOf([&] { registry.WriteBinaryData("Big", std::vector<std::uint8_t>(4000)); });
        // The error text ends with the file error from the failed save, and for this cap that
        // error says the file is too large.
        EXPECT_EQ(error, "Failed to set data for 'Big': " + registry.GetLastFileError());
        EXPECT_NE(registry.GetLastFileError().find("File too large"), std::string::npos)
            << registry.GetLastFileError();
    }
    EXPECT_EQ(ReadText(UserFile()), before);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.File("user"))) {
        files.push_back(entry.path().filename().string());
    }
    // After the failed save, settings.reg is the only entry in the folder.
    EXPECT_EQ(files, std::vector<std::string>{"settings.reg"}) << "the unfinished file is left";
    // The failed write is undone in memory as well as on disk.
    EXPECT_FALSE(registry.ValueExists("Big"));
    EXPECT_EQ(Open().GetDamage(), "");

    // With the cap gone, the same write succeeds and the new file parses cleanly.
    registry.WriteBinaryData("Big", std::vector<std::uint8_t>(4000));
    EXPECT_EQ(Open().GetDamage(), "");
}

TEST_F(RegistryTest, AFileCutOffIsReportedAndMendedByTheNextWrite) {
    {
        Registry registry = Open();
        ASSERT_TRUE(registry.OpenKey(kSettingsKey, true));
        registry.WriteString("Station Name", "G4ABC");
        registry.WriteFloat("Rx Delay", 1.5);
        registry.WriteBinaryData("Sounder Periods", std::vector<std::uint8_t>(32, 0x2c));
    }
    const std::string whole = ReadText(UserFile());
    // Keeps the file only up to 30 bytes past where the Sounder Periods name starts, so the file
    // ends inside that value's line.
    dir_.Write("user/settings.reg", whole.substr(0, whole.find("Sounder Periods") + 30));

    Registry registry = Open();
    // The cut is reported as damage at the line where the file stops, and the values before it can
    // still be read.
    EXPECT_EQ(registry.GetDamage(),
              "Settings file '" + UserFile() + "' is damaged at line 12: the line is cut off");
    ASSERT_TRUE(registry.OpenKey(kSettingsKey, false));
    EXPECT_EQ(registry.ReadString("Station Name"), "G4ABC");
    EXPECT_EQ(registry.ReadFloat("Rx Delay"), 1.5);
    EXPECT_FALSE(registry.ValueExists("Sounder Periods"));

    // The next successful write saves the file again from what was read, which leaves out the cut
    // value and clears the damage report.
    registry.WriteInteger("Time Ref", 1);
    EXPECT_EQ(registry.GetDamage(), "");
    Registry mended = Open();
    EXPECT_EQ(mended.GetDamage(), "");
    ASSERT_TRUE(mended.OpenKey(kSettingsKey, false));
    EXPECT_EQ(mended.GetValueNames(),
              (std::vector<std::string>{"Station Name", "Rx Delay", "Time Ref"}));
}

TEST_F(RegistryTest, AFileThatCannotBeReadIsNeverReplaced) {
    std::filesystem::create_directories(UserFile());  // a folder where the file should be
    Registry registry = Open();
    EXPECT_NE(registry.GetDamage().find("Cannot read settings file"), std::string::npos)
        << registry.GetDamage();
    // While the file cannot be read, no key can be made and nothing deleted, so the folder in its
    // place is left alone.
    EXPECT_FALSE(registry.OpenKey(kSettingsKey, true));
    EXPECT_FALSE(registry.DeleteKey(kSettingsKey));
    EXPECT_TRUE(std::filesystem::is_directory(UserFile()));
}

// Per machine for an ordinary user: the folder cannot be made.
TEST_F(RegistryTest, AMachineScopeThatCannotBeMadeFailsQuietly) {
    // A plain file where the machine folder's parent should be means the folder can never be made.
    dir_.Write("etc", "a file, not a folder");
    folders_.localMachine = dir_.File("etc/orvane");
    Registry registry = Open(RegistryScope::LocalMachine);
    // A folder that cannot be made does not count as damage; the scope acts as empty and refuses
    // every change.
    EXPECT_EQ(registry.GetDamage(), "");
    EXPECT_FALSE(registry.KeyExists(kSettingsKey));
    EXPECT_FALSE(registry.OpenKey(kSettingsKey, false));
    EXPECT_FALSE(registry.OpenKey(kSettingsKey, true));
    EXPECT_FALSE(registry.CopyKey("\\a", "\\b"));
    EXPECT_FALSE(registry.DeleteKey(kSettingsKey));
    EXPECT_FALSE(registry.IsKeyOpen());
}

// Per machine for an ordinary user: /etc/orvane made by the administrator, readable only.
TEST_F(RegistryTest, AReadOnlyMachineScopeIsReadButNotOpenedForWriting) {
    {
        // The machine file is first written with normal permissions, before the folder and file
        // are made read-only.
        Registry machine = Open(RegistryScope::LocalMachine);
        ASSERT_TRUE(machine.OpenKey(kSettingsKey, true));
        machine.WriteFloat("Sample Rate", 11025.5);
    }
    const std::string file = dir_.File("machine/settings.reg");
    const std::string before = ReadText(file);
    ::chmod(dir_.File("").c_str(), 0755);
    ::chmod(dir_.File("machine").c_str(), 0555);
    ::chmod(file.c_str(), 0444);

    // Failed checks are collected into a text that the lambda returns instead of asserting inside
    // it, and the test then expects that text to be empty.
    const std::string report = AsOrdinaryUser([&] {
        std::string problems;
        auto expect = [&](bool ok, const std::string& what) {
            if (!ok) {
                problems += std::string(what) + "; ";
            }
        };
        Registry machine = Open(RegistryScope::LocalMachine);
        expect(machine.GetDamage().empty(), "damage reported");
        expect(!machine.OpenKey(kSettingsKey, true), "opened for writing");
        expect(machine.OpenKey(kSettingsKey, false), "not opened for reading");
        expect(machine.ReadFloat("Sample Rate") == 11025.5, "sample rate not read");
        // A write to the read-only file throws with the system's reason, here permission denied,
        // and the value read before stays unchanged.
        const std::string error = ErrorOf([&] { machine.WriteFloat("Sample Rate", 11000); });
        expect(error.starts_with("Failed to set data for 'Sample Rate': ") &&
                   error.find("Permission denied") != std::string::npos,
               "write did not fail with its reason: " + error);
        expect(machine.ReadFloat("Sample Rate") == 11025.5, "failed write changed the value");
        expect(!machine.DeleteKey(kSettingsKey), "deleted");
        expect(!machine.CopyKey(kSettingsKey, "\\Copy"), "copied");
        return problems;
    });
    ::chmod(dir_.File("machine").c_str(), 0755);
    EXPECT_EQ(report, "");
    // The file on disk is the same after every refused change.
    EXPECT_EQ(ReadText(file), before);
}

}  // namespace
}  // namespace orvane::platform

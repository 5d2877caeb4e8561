/*
 * Checks how TConfig keeps the program's settings in a JSON file and window layouts in .dat files
 * beside it. Each test works in its own temporary home: it writes a file or saves a configuration,
 * loads it into a fresh TConfig and compares properties, bytes, permissions and the names left in
 * the folder. An empty path passed to Load or Save means Location plus FileName, and both of these
 * can themselves be changed by the loaded file. Much of the code covers damage and failure: a
 * broken file gives up only what follows the damage, and a failed save leaves the old file as it
 * was. Tests that change the umask, a limit or permissions restore them before asserting.
 */
#include "core/config.h"
#include "support/file_bytes.h"
#include "support/temp_home.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell {
namespace {

namespace fs = std::filesystem;

using test::ReadFileBytes;
using test::WriteFileBytes;

// Drops the file type from st_mode and keeps the permission bits with setuid, setgid and sticky.
// If stat fails, the expectation is recorded and the result is 0.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sorted because a directory is read in no fixed order. Hidden files are listed too, so a
// forgotten temporary file shows up in the comparison.
std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Root is not held back by permission bits, so tests that rely on them ask this and skip.
bool runningAsRoot() {
    return ::geteuid() == 0;
}

// Values that differ from the creation values in every property.
TConfig filledConfig(const std::string& location) {
    TConfig config(location, "Config.json");
    // The texts hold quotes, backslashes, a line break, a tab and characters outside ASCII, so a
    // round trip also exercises the escaping.
    config.LastUser = "Zoë \"Deadeye\" Ångström ✓";
    config.Server = "srv\\share\\path";
    config.Port = "12424";
    config.VAT = Currency::FromScaled(151234);
    config.StockDocWidth = -42;
    config.ChargeMarginPercent = 12;
    config.InitialUserPassword = "p\\a\"ss/\n\tword";
    return config;
}

// Lists each property by hand: a new one has to be added here and in filledConfig, or the round
// trip says nothing about it.
void expectSameSettings(const TConfig& actual, const TConfig& expected) {
    EXPECT_EQ(actual.LastUser, expected.LastUser);
    EXPECT_EQ(actual.Server, expected.Server);
    EXPECT_EQ(actual.Port, expected.Port);
    EXPECT_EQ(actual.Location, expected.Location);
    EXPECT_EQ(actual.FileName, expected.FileName);
    EXPECT_EQ(actual.VAT, expected.VAT);
    EXPECT_EQ(actual.StockDocWidth, expected.StockDocWidth);
    EXPECT_EQ(actual.ChargeMarginPercent, expected.ChargeMarginPercent);
    EXPECT_TRUE(actual.InitialUserPassword == expected.InitialUserPassword); // never printed
}

class ConfigTest : public ::testing::Test {
protected:
    // Ends in a slash because TConfig joins Location and the file name without adding one.
    std::string folder() const { return home.path().string() + "/"; }
    fs::path file() const { return home.path() / "Config.json"; }

    // The tests expect CreateFolders to work below this directory. A new one for each test keeps
    // files from leaking between them.
    test::TempDir home{true};
};

TEST_F(ConfigTest, FirstRunCreatesPrivateFoldersAndKeepsCreationValues) {
    // Sets the globals CacheFolder and SettingsFolder, so it has to run before either is used as a
    // location.
    CreateFolders();

    const std::string base = home.path().string() + "/Documents/Fenbyworks/Cartwell/";
    EXPECT_EQ(CacheFolder, base + "Cache/");
    EXPECT_EQ(SettingsFolder, base + "Settings/");
    EXPECT_TRUE(fs::is_directory(CacheFolder));
    EXPECT_TRUE(fs::is_directory(SettingsFolder));
    EXPECT_EQ(modeOf(CacheFolder), 0700u);
    EXPECT_EQ(modeOf(SettingsFolder), 0700u);

    TConfig config(SettingsFolder, "Config.json");
    // There is no file yet, so each property keeps its creation value. ChargeMarginPercent is the
    // one number that does not start at zero.
    config.Load("");
    EXPECT_EQ(config.LastUser, "");
    EXPECT_EQ(config.Server, "");
    EXPECT_EQ(config.Port, "");
    EXPECT_EQ(config.Location, SettingsFolder);
    EXPECT_EQ(config.FileName, "Config.json");
    EXPECT_EQ(config.VAT, Currency{});
    EXPECT_EQ(config.StockDocWidth, 0);
    EXPECT_EQ(config.ChargeMarginPercent, 5);
    EXPECT_TRUE(config.InitialUserPassword.empty());
    EXPECT_FALSE(fs::exists(SettingsFolder + "Config.json")) << "Load must not create the file";
}

TEST_F(ConfigTest, ProfileWithTrailingDelimiterGivesSingleDelimiters) {
    ::setenv("HOME", (home.path().string() + "//").c_str(), 1);
    // HOME now ends in two slashes, and the resulting path must still have a single one before
    // Documents.
    CreateFolders();
    EXPECT_EQ(SettingsFolder, home.path().string() + "/Documents/Fenbyworks/Cartwell/Settings/");
    EXPECT_TRUE(fs::is_directory(SettingsFolder));
}

// The folder is given 0755, which differs from the 0700 that CreateFolders uses for new folders,
// so a change of permissions would be noticed.
TEST_F(ConfigTest, ExistingFoldersAreLeftAsTheyAre) {
    const fs::path settings = home.path() / "Documents/Fenbyworks/Cartwell/Settings";
    fs::create_directories(settings);
    fs::permissions(settings, fs::perms(0755));
    WriteFileBytes(settings / "Config.json", "{}");

    CreateFolders();

    EXPECT_EQ(modeOf(settings), 0755u);
    EXPECT_EQ(ReadFileBytes(settings / "Config.json"), "{}");
}

TEST_F(ConfigTest, FolderThatCannotBeCreatedIsIgnored) {
    // A plain file named Documents blocks the whole path below it, for root as well.
    WriteFileBytes(home.path() / "Documents", "a file where a folder should be");
    CreateFolders();
    // SettingsFolder is set even though the folder could not be made. Load then finds nothing and
    // Save reports false, without either one stopping the program.
    EXPECT_FALSE(fs::exists(SettingsFolder));
    TConfig config(SettingsFolder, "Config.json");
    config.Load("");
    EXPECT_FALSE(config.Save(""));
}

TEST_F(ConfigTest, SaveAndLoadKeepEveryPropertyExactly) {
    // Location is only a stored text here, since Save is given an explicit path. It holds
    // backslashes, quotes and a letter outside ASCII.
    TConfig saved = filledConfig("C:\\Users\\Zoë \"Z\"\\Documents\\");
    ASSERT_TRUE(saved.Save(file().string()));

    // Starts from another location and file name, so a match afterwards proves that both came from
    // the file.
    TConfig loaded("elsewhere/", "Other.json");
    loaded.Load(file().string());
    expectSameSettings(loaded, saved);
}

// Pins the order of the members, the indentation and the final line break. A VAT of 150000 scaled
// is written as the plain number 15, and the margin appears with its creation value although the
// test never sets it.
TEST_F(ConfigTest, SavedFileHasTheseExactBytes) {
    TConfig config(folder(), "Config.json");
    config.LastUser = "alice";
    config.Server = "a\\b";
    config.Port = "8080";
    config.VAT = Currency::FromScaled(150000);
    config.StockDocWidth = 210;
    config.InitialUserPassword = "x\"y";
    ASSERT_TRUE(config.Save(""));

    const std::string expected = "{\n"
                                 "  \"LastUser\": \"alice\",\n"
                                 "  \"Server\": \"a\\\\b\",\n"
                                 "  \"Port\": \"8080\",\n"
                                 "  \"Location\": \"" +
                                 folder() +
                                 "\",\n"
                                 "  \"FileName\": \"Config.json\",\n"
                                 "  \"VAT\": 15,\n"
                                 "  \"StockDocWidth\": 210,\n"
                                 "  \"ChargeMarginPercent\": 5,\n"
                                 "  \"InitialUserPassword\": \"x\\\"y\"\n"
                                 "}\n";
    EXPECT_EQ(ReadFileBytes(file()), expected);
}

// VAT is stored in ten-thousandths and written without trailing zeros: -5000 becomes -0.5 and 1
// becomes 0.0001. The text searched for includes the comma and line break, so a longer number
// starting with the same digits does not match.
TEST_F(ConfigTest, VatKeepsItsFourDecimals) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {151234, "15.1234"}, {1, "0.0001"}, {-5000, "-0.5"}, {0, "0"}};
    for (const auto& [scaled, text] : cases) {
        TConfig config(folder(), "Config.json");
        config.VAT = Currency::FromScaled(scaled);
        EXPECT_NE(config.ToJson().find(std::string("\"VAT\": ") + text + ",\n"), std::string::npos)
            << text;
        ASSERT_TRUE(config.Save(""));
        TConfig loaded(folder(), "Config.json");
        loaded.Load("");
        EXPECT_EQ(loaded.VAT.scaled, scaled) << text;
    }
}

TEST_F(ConfigTest, CommentsOfBothStylesAreIgnoredButNotInsideStrings) {
    // A reader that merely cut at // would lose half of the Server value. The password has an
    // escaped quote before its //, so the reader must also know that this quote does not end the
    // string. The comment after 15 touches the number directly.
    WriteFileBytes(file(), "// settings of the reload client\n"
                           "{ /* who signed in last */ \"LastUser\": \"bob\", // trailing note\n"
                           "  \"Server\": \"http://host//x\",\n"
                           "  /* several\n     lines, with \"quotes\" and // inside */\n"
                           "  \"Port\": \"/* not a comment */\",\n"
                           "  \"VAT\": 15/**/,\n"
                           "  \"StockDocWidth\" /* between name and value */ : 7,\n"
                           "  \"InitialUserPassword\": \"a\\\"//b\" // an escaped quote first\n"
                           "}\n");
    TConfig config(folder(), "Config.json");
    config.Load("");
    EXPECT_EQ(config.LastUser, "bob");
    EXPECT_EQ(config.Server, "http://host//x");
    EXPECT_EQ(config.Port, "/* not a comment */");
    EXPECT_EQ(config.VAT, Currency::FromScaled(150000));
    EXPECT_EQ(config.StockDocWidth, 7);
    EXPECT_TRUE(config.InitialUserPassword == "a\"//b");
}

TEST_F(ConfigTest, MembersInAnyOrderAndUnknownMembersAreIgnored) {
    // The LastUser nested inside Theme must not reach the property of that name; only members of
    // the outermost object count.
    WriteFileBytes(file(),
                   "{\"StockDocWidth\": 3, \"Theme\": {\"dark\": [1, 2, {\"LastUser\": \"no\"}]},"
                   " \"LastUser\": \"carol\", \"Extra\": null, \"vat\": 2.5}");
    TConfig config(folder(), "Config.json");
    config.Port = "kept";
    config.Load("");
    EXPECT_EQ(config.StockDocWidth, 3);
    EXPECT_EQ(config.LastUser, "carol");
    EXPECT_EQ(config.VAT, Currency::FromScaled(25000)) << "names match regardless of case";
    EXPECT_EQ(config.Port, "kept") << "a member missing from the file leaves its property";
    EXPECT_EQ(config.Location, folder());
}

// Each case puts one member in front of a FileName member, so a new file name also proves that
// reading went on after a value that could not be used.
TEST_F(ConfigTest, ValuesAreConvertedToThePropertyTypeOrLeftAlone) {
    struct Case {
        const char* member;
        std::function<bool(const TConfig&)> holds;
    };
    // Text holding a number is converted, and a number given for a text property becomes its text.
    // 2147483648 is one more than a 32-bit integer holds and 12.5 is not whole, so the width keeps
    // its 5. null empties a text, while an object leaves it alone. The last case is a surrogate
    // pair, which has to become a single character.
    const Case cases[] = {
        {R"("VAT": "15.5")", [](const TConfig& c) { return c.VAT.scaled == 155000; }},
        {R"("VAT": 1e1)", [](const TConfig& c) { return c.VAT.scaled == 100000; }},
        {R"("VAT": "many")", [](const TConfig& c) { return c.VAT.scaled == 99; }},
        {R"("StockDocWidth": "12")", [](const TConfig& c) { return c.StockDocWidth == 12; }},
        {R"("StockDocWidth": -2147483648)",
         [](const TConfig& c) { return c.StockDocWidth == -2147483647 - 1; }},
        {R"("StockDocWidth": 2147483648)", [](const TConfig& c) { return c.StockDocWidth == 5; }},
        {R"("StockDocWidth": 12.5)", [](const TConfig& c) { return c.StockDocWidth == 5; }},
        {R"("StockDocWidth": [1])", [](const TConfig& c) { return c.StockDocWidth == 5; }},
        {R"("Port": 12424)", [](const TConfig& c) { return c.Port == "12424"; }},
        {R"("Server": null)", [](const TConfig& c) { return c.Server.empty(); }},
        {R"("LastUser": {"name": "x"})", [](const TConfig& c) { return c.LastUser == "before"; }},
        {R"("LastUser": "\u00e9\ud83d\ude00")",
         [](const TConfig& c) { return c.LastUser == "é😀"; }},
    };
    for (const auto& c : cases) {
        WriteFileBytes(file(), std::string("{") + c.member + ", \"FileName\": \"after.json\"}");
        TConfig config(folder(), "Config.json");
        // Starting values that occur in none of the files, so a property left alone can be told
        // from one that was set.
        config.VAT = Currency::FromScaled(99);
        config.StockDocWidth = 5;
        config.Server = "before";
        config.LastUser = "before";
        config.Load("");
        EXPECT_TRUE(c.holds(config)) << c.member;
        EXPECT_EQ(config.FileName, "after.json") << "a value of the wrong type stops nothing";
    }
}

TEST_F(ConfigTest, DamagedFilesKeepWhatCameBeforeTheDamage) {
    struct Case {
        const char* name;
        std::string content;
        const char* lastUser; // what LastUser holds afterwards
    };
    // A file that is not an object from the start gives nothing. In the last case the colon after
    // Server is missing: LastUser was complete before it and is kept, and Port after it is not
    // read although it looks whole.
    const Case cases[] = {
        {"empty", "", "before"},
        {"not JSON", "LastUser=dave\n", "before"},
        {"an array", R"(["LastUser", "dave"])", "before"},
        {"binary", std::string("\177ELF\0\0\xff\xfe", 8), "before"},
        {"bad UTF-8", "{\"LastUser\": \"d\xc3\x28ve\"}", "before"},
        // The member before the comment is whole, so it is kept.
        {"open comment", "{\"LastUser\": \"dave\" /* never closed", "dave"},
        {"damage after the first member", "{\"LastUser\": \"dave\", \"Server\" 1, \"Port\": \"9\"}",
         "dave"},
    };
    for (const auto& c : cases) {
        WriteFileBytes(file(), c.content);
        TConfig config(folder(), "Config.json");
        config.LastUser = "before";
        config.Port = "before";
        config.Load("");
        EXPECT_EQ(config.LastUser, c.lastUser) << c.name;
        EXPECT_EQ(config.Port, "before") << c.name;
        EXPECT_EQ(config.Location, folder()) << c.name;
    }
}

// A member counts as whole once its value is known to have ended. A string ends with its quote,
// but a number needs a following character: 12 with a comma after it is taken, while 12 at the end
// of the file could be the start of 123.
TEST_F(ConfigTest, CutOrBrokenFileKeepsEveryWholeMemberBeforeTheDamage) {
    struct Case {
        std::string content;
        const char* lastUser;
        const char* server;
        const char* port;
    };
    // An object given for Server is skipped to its real end, past the bracket inside a string, and
    // Port after it is still read. An unknown escape or a raw line break inside a string counts as
    // damage, so nothing from there on is taken.
    const Case cases[] = {
        {R"({"LastUser":"bob","Server":"s1","Port":12,)", "bob", "s1", "12"},
        {R"({"LastUser":"bob","Server":"s1)", "bob", "before", "before"},
        {R"({"LastUser":"bob","Server":"s1","Port":12)", "bob", "s1", "before"}, // 12 may be cut
        {R"({"LastUser":"bob","Server":"s1",)", "bob", "s1", "before"},
        {R"({"LastUser":"bob","Server":"s1", "Port")", "bob", "s1", "before"},
        {R"({"LastUser":"bob","Server":"s1"} trailing)", "bob", "s1", "before"},
        {R"({"LastUser":"bob","Server":"a\q","Port":"1"})", "bob", "before", "before"},
        {R"({"LastUser":"bob","Server":{"a":[1,"]"]},"Port":"1")", "bob", "before", "1"},
        {"{\"LastUser\":\"bob\",\"Server\":\"two\nlines\",\"Port\":\"1\"}", "bob", "before",
         "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFileBytes(file(), c.content);
        TConfig config(folder(), "Config.json");
        config.LastUser = config.Server = config.Port = "before";
        config.Load("");
        EXPECT_EQ(config.LastUser, c.lastUser);
        EXPECT_EQ(config.Server, c.server);
        EXPECT_EQ(config.Port, c.port);
    }
}

// Before Save replaces a file that could not be read in full, it keeps the old bytes under the
// name with .damaged added. What the user might still recover by hand is therefore not lost.
TEST_F(ConfigTest, SaveKeepsADamagedFileBesideTheNewOneOwnerOnly) {
    const fs::path damaged = home.path() / "Config.json.damaged";
    const std::string broken = "{\"LastUser\": \"bob\", \"Location\": \"" + folder() +
                               "\", \"InitialUserPassword\": \"sec";
    WriteFileBytes(file(), broken);
    // The original is readable by others, yet the copy must not be, as it may hold part of a
    // password.
    fs::permissions(file(), fs::perms(0644));
    TConfig config(folder(), "Config.json");
    config.Load("");
    ASSERT_EQ(config.LastUser, "bob");

    // A fixed umask makes the result independent of the shell that runs the tests. It is put back
    // before the ASSERT, which would leave the function at once.
    const mode_t oldMask = ::umask(022);
    const bool saved = config.Save("");
    ::umask(oldMask);
    ASSERT_TRUE(saved);
    EXPECT_EQ(ReadFileBytes(damaged), broken);
    EXPECT_EQ(modeOf(damaged), 0600u);
    EXPECT_EQ(ReadFileBytes(file()), config.ToJson());

    // The next save replaces a whole file: the kept copy stays as it was.
    config.LastUser = "carol";
    // If this save also made a copy, the whole file just written would replace the damaged one
    // worth keeping.
    ASSERT_TRUE(config.Save(""));
    EXPECT_EQ(ReadFileBytes(damaged), broken);
    EXPECT_EQ(folderEntries(home.path()),
              (std::vector<std::string>{"Config.json", "Config.json.damaged"}));
}

TEST_F(ConfigTest, SaveOverAWholeOrEmptyFileKeepsNoCopy) {
    // Empty and blank files count as whole because there is nothing in them to lose, and comments
    // around the object do no harm either.
    const std::string wholeFiles[] = {"", " \n", "{}", "// note\n{\"LastUser\": \"x\"} /* end */",
                                      filledConfig(folder()).ToJson()};
    for (const std::string& content : wholeFiles) {
        SCOPED_TRACE(content);
        WriteFileBytes(file(), content);
        ASSERT_TRUE(TConfig(folder(), "Config.json").Save(""));
        EXPECT_EQ(folderEntries(home.path()), std::vector<std::string>{"Config.json"});
    }
}

// A file cut anywhere never gives a property a value other than the old or the saved one, and
// the properties that did change come first in the file.
TEST_F(ConfigTest, TruncatedFileAtEveryLengthIsHarmless) {
    // Location and FileName get values other than those of the config that loads the file,
    // otherwise a change to them could not be seen.
    TConfig saved = filledConfig(folder() + "saved/");
    saved.FileName = "Saved.json";
    const std::string json = saved.ToJson();
    for (std::size_t length = 0; length < json.size(); ++length) {
        WriteFileBytes(file(), json.substr(0, length));
        TConfig config(folder(), "Config.json");
        config.Load("");
        // Compares with the creation values, in the order in which the members stand in the file.
        // isSaved below must keep the same order, as the two are matched by index.
        const bool changed[] = {
            config.LastUser != "",
            config.Server != "",
            config.Port != "",
            config.Location != folder(),
            config.FileName != "Config.json",
            config.VAT != Currency{},
            config.StockDocWidth != 0,
            !config.InitialUserPassword.empty(),
        };
        const bool isSaved[] = {
            config.LastUser == saved.LastUser,
            config.Server == saved.Server,
            config.Port == saved.Port,
            config.Location == saved.Location,
            config.FileName == saved.FileName,
            config.VAT == saved.VAT,
            config.StockDocWidth == saved.StockDocWidth,
            config.InitialUserPassword == saved.InitialUserPassword,
        };
        // Once one property is unchanged, no later one may have changed. A file cut inside Port,
        // for example, gives true, true and then only false.
        bool unchangedSeen = false;
        for (std::size_t i = 0; i < std::size(changed); ++i) {
            EXPECT_TRUE(!changed[i] || isSaved[i]) << "member " << i << " at length " << length;
            EXPECT_FALSE(changed[i] && unchangedSeen) << "member " << i << " at length " << length;
            unchangedSeen = unchangedSeen || !changed[i];
        }
    }
}

// Opening the path can succeed for a folder while reading it cannot, so this is a different
// failure from a missing file.
TEST_F(ConfigTest, FolderInPlaceOfTheFileChangesNothing) {
    fs::create_directory(file());
    TConfig config(folder(), "Config.json");
    config.LastUser = "before";
    config.Load("");
    EXPECT_EQ(config.LastUser, "before");
}

TEST_F(ConfigTest, UnreadableFileChangesNothing) {
    if (runningAsRoot()) {
        GTEST_SKIP() << "root reads files whatever their permissions";
    }
    // The content is valid, so an unchanged LastUser can only come from the missing read
    // permission.
    WriteFileBytes(file(), R"({"LastUser": "dave"})");
    fs::permissions(file(), fs::perms::none);
    TConfig config(folder(), "Config.json");
    config.LastUser = "before";
    config.Load("");
    EXPECT_EQ(config.LastUser, "before");
}

// After Load, Location and FileName point to the other folder, and Save with an empty path follows
// them. The file that was read stays as it was, and layouts go to the new folder as well.
TEST_F(ConfigTest, LocationFromTheFileMovesLaterSavesAndLayouts) {
    const fs::path other = home.path() / "other";
    fs::create_directory(other);
    const std::string original =
        "{\"Location\": \"" + other.string() + "/\", \"FileName\": \"Moved.json\"}";
    WriteFileBytes(file(), original);

    TConfig config(folder(), "Config.json");
    config.Load("");
    config.LastUser = "erin";
    ASSERT_TRUE(config.Save(""));
    ASSERT_TRUE(config.SaveLayout("vstReloads", "header state"));

    EXPECT_EQ(ReadFileBytes(file()), original);
    TConfig moved(folder(), "ignored.json");
    moved.Load((other / "Moved.json").string());
    EXPECT_EQ(moved.LastUser, "erin");
    EXPECT_EQ(config.LayoutFileName("vstReloads"), other.string() + "/vstReloads.dat");
    EXPECT_EQ(ReadFileBytes(other / "vstReloads.dat"), "header state");
    EXPECT_FALSE(fs::exists(home.path() / "vstReloads.dat"));
}

TEST_F(ConfigTest, FilesAreOwnerOnlyWhateverTheUmask) {
    WriteFileBytes(file(), "{}");
    fs::permissions(file(), fs::perms(0644));
    // With a umask of 0 nothing is masked, so the mode 0600 has to come from the saving code
    // itself. Config.json starts as 0644 to show that an existing file does not pass on its wider
    // permissions.
    const mode_t oldMask = ::umask(0);
    TConfig config(folder(), "Config.json");
    const bool saved = config.Save("");
    const bool layoutSaved = config.SaveLayout("vstUsers", "x");
    ::umask(oldMask);

    ASSERT_TRUE(saved);
    ASSERT_TRUE(layoutSaved);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(home.path() / "vstUsers.dat"), 0600u);
}

TEST_F(ConfigTest, LayoutBytesComeBackExactly) {
    TConfig config(folder(), "Config.json");
    EXPECT_FALSE(config.LoadLayout("vstUserLogs").has_value());

    // The length is given because the bytes contain zeros, at which a plain C string would end. A
    // layout is binary data and has to survive them.
    const std::string state("\0\x01layout\xff\0tail", 13);
    ASSERT_TRUE(config.SaveLayout("vstUserLogs", state));
    EXPECT_EQ(config.LoadLayout("vstUserLogs"), state);

    ASSERT_TRUE(config.SaveLayout("vstUserLogs", "ab")); // a shorter state leaves no old tail
    EXPECT_EQ(config.LoadLayout("vstUserLogs"), "ab");
    // Neither a temporary file nor a Config.json appears: saving a layout writes the layout alone.
    EXPECT_EQ(folderEntries(home.path()), std::vector<std::string>{"vstUserLogs.dat"});
}

// The file size limit makes every write fail part-way, as a full disk would, even for root.
TEST_F(ConfigTest, SaveThatCannotFinishLeavesTheOldFileIntact) {
    const std::string original = filledConfig(folder()).ToJson();
    WriteFileBytes(file(), original);
    TConfig config = filledConfig(folder());
    // Makes the new content far longer than the limit of 100 bytes set below, so the write cannot
    // finish.
    config.LastUser = std::string(4096, 'z');

    // Going over the limit raises SIGXFSZ, which ends the process by default. While it is ignored,
    // the write call fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit small = oldLimit;
    // Only the soft limit is lowered. The hard limit stays, so an ordinary user can raise the soft
    // one again afterwards.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = config.Save("");
    const bool layoutSaved = config.SaveLayout("vstReloads", std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(layoutSaved);
    EXPECT_EQ(ReadFileBytes(file()), original);
    EXPECT_EQ(folderEntries(home.path()), std::vector<std::string>{"Config.json"})
        << "no temporary file may be left behind";
}

TEST_F(ConfigTest, SaveIntoReadOnlyFolderLeavesTheOldFileIntact) {
    if (runningAsRoot()) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    WriteFileBytes(file(), "{\"LastUser\": \"old\"}");
    // Without write permission on the folder no file can be created or renamed in it. The
    // permission is given back before the checks so that the folder can be removed after the test.
    fs::permissions(home.path(), fs::perms(0500));
    TConfig config(folder(), "Config.json");
    config.LastUser = "new";
    const bool saved = config.Save("");
    fs::permissions(home.path(), fs::perms(0700));

    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFileBytes(file()), "{\"LastUser\": \"old\"}");
}

// Works as root too: nothing can be made under a plain file.
TEST_F(ConfigTest, AFailedSaveOfTheSettingsOrOfALayoutIsRemembered) {
    WriteFileBytes(home.path() / "file", "a file where the folder should be");
    const std::string underAFile = folder() + "file/";
    TConfig fine(folder(), "Config.json");
    ASSERT_TRUE(fine.Save(""));
    ASSERT_TRUE(fine.SaveLayout("vstReloads", "x"));
    EXPECT_FALSE(fine.SaveFailed());

    // The location leads through a plain file, so the save fails whatever the permissions.
    TConfig settings(underAFile, "Config.json");
    EXPECT_FALSE(settings.Save(""));
    EXPECT_TRUE(settings.SaveFailed());

    TConfig layout(underAFile, "Config.json");
    EXPECT_FALSE(layout.SaveLayout("vstUsers", "x"));
    // Moves the same object to a folder that works. The flag belongs to the object and stays set
    // once a save has failed, even when the next one succeeds.
    layout.Location = folder();
    ASSERT_TRUE(layout.Save("")); // a later success does not hide the lost layout
    EXPECT_TRUE(layout.SaveFailed());
}

// Save does not create the missing folder: both calls return false and the home stays empty.
TEST_F(ConfigTest, SaveIntoMissingFolderFailsQuietly) {
    TConfig config(folder() + "missing/", "Config.json");
    EXPECT_FALSE(config.Save(""));
    EXPECT_FALSE(config.SaveLayout("vstReloads", "x"));
    EXPECT_EQ(folderEntries(home.path()), std::vector<std::string>{});
}

} // namespace
} // namespace cartwell

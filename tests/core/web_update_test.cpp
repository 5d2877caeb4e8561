/*
 * Follows a web update from the check to the start of the setup. CheckForUpdate fetches an INI
 * over HTTPS into the temporary folder and fills the shared WebUpdateState. SetupChecksumMatches
 * then compares a file with the published digest and, on a match, leaves a valid VerifiedSetup in
 * the state, which RunSetup needs. UpdateSite plays the server, and a test publishes its INI there
 * before it calls the check. File opening, writing and hashing are also tested on their own.
 */
#include "core/byte_stream.h"
#include "core/file_checksum.h"
#include "core/web_update.h"
#include "support/file_bytes.h"
#include "support/update_site.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace cartwell::test {
namespace {

namespace fs = std::filesystem;

// The test program carries the version block: it runs as 0.1.6.0.
constexpr int kRunningRevision = 6;

TEST(WebUpdateTest, ANewerRevisionIsFoundAndTheIniReadFromThisPlatformsSection) {
    UpdateSite site;
    // The Windows section comes first, so taking the first FileName found would give the wrong
    // one. The file size of 5,000,000,000 is above 2^32 = 4,294,967,296 and needs a 64-bit number.
    site.publishIni("[VersInfo]\nMajor=0\nMinor=2\nRevision=7\nBuild=40\n"
                    "[Win64]\nFileName=windows-setup.exe\nChecksum=aa\nFileSize=9\n"
                    "[Linux64]\nFileName=cartwell-setup.run\nChecksum=bb\nFileSize=5000000000\n");
    TWebUpdateState& state = WebUpdateState();

    ASSERT_TRUE(CheckForUpdate(state));
    EXPECT_EQ(state.CurrentVersion, (TVersRec{0, 1, kRunningRevision, 0}));
    EXPECT_EQ(state.NewVersion, (TVersRec{0, 2, 7, 40}));
    EXPECT_EQ(state.SetupFileName, "cartwell-setup.run");
    EXPECT_EQ(state.SetupChecksum, "bb");
    EXPECT_EQ(state.SetupFileSize, 5000000000);
    EXPECT_EQ(site.server().requestedPaths(),
              std::vector<std::string>{"/WebUpdates/.UpdateInfo/CartwellVersion.ini"});
    EXPECT_TRUE(fs::is_regular_file(site.iniPath()));
}

TEST(WebUpdateTest, OnlyTheRevisionIsComparedAsASignedNumber) {
    struct Case {
        TVersRec published;
        TVersRec running;
        bool newer;
    };
    // Running 5.9.2 is offered 2.0.3 because 3 is above 2, while build 99 against 1 changes
    // nothing when both revisions are 6. Read as unsigned, -5 would be a huge number and count as
    // newer than 3.
    const Case cases[] = {
        {{2, 0, 3, 0}, {5, 9, 2, 0}, true},   {{5, 9, 2, 0}, {1, 0, 2, 0}, false},
        {{0, 0, 6, 99}, {0, 0, 6, 1}, false}, {{0, 0, 0, 0}, {0, 0, -1, 0}, true},
        {{0, 0, -5, 0}, {0, 0, 3, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNewerRevision(c.published, c.running), c.newer)
            << c.published.Revision << " vs " << c.running.Revision;
    }
}

TEST(WebUpdateTest, NoUpdateWithoutAFetchedIniOfANewerRevision) {
    struct Case {
        const char* name;
        Certificate certificate;
        std::function<void(UpdateSite&)> publish;
    };
    // Revision 7 is above the running 6, so in the cases that publish this text the refusal must
    // come from the transport and not from the numbers.
    const std::string newer = UpdateSite::Ini(0, 1, 7, "setup.run", "aa");
    const Case cases[] = {
        {"equal revision", Certificate::Trusted,
         [](UpdateSite& site) { site.publishIni(UpdateSite::Ini(9, 9, 6, "setup.run", "aa")); }},
        {"no revision", Certificate::Trusted,
         [](UpdateSite& site) { site.publishIni("[VersInfo]\nMajor=9\n"); }},
        {"INI missing", Certificate::Trusted, [](UpdateSite&) {}},
        {"INI redirected", Certificate::Trusted,
         [newer](UpdateSite& site) {
             // The target holds a good INI, so a client that followed the redirect would report an
             // update and fail the case.
             site.server().serve("/newer.ini", HttpsReply::Body(newer));
             site.server().serve(std::string(kUpdateIniPath),
                                 HttpsReply::Redirect(302, "/newer.ini"));
         }},
        {"untrusted certificate", Certificate::Untrusted,
         [newer](UpdateSite& site) { site.publishIni(newer); }},
        {"host name mismatch", Certificate::WrongHost,
         [newer](UpdateSite& site) { site.publishIni(newer); }},
    };
    for (const Case& c : cases) {
        UpdateSite site(c.certificate);
        c.publish(site);
        EXPECT_FALSE(CheckForUpdate(WebUpdateState())) << c.name;
        for (const std::string& path : site.server().requestedPaths()) {
            EXPECT_EQ(path, kUpdateIniPath) << c.name; // one GET, no redirect followed
        }
    }
}

TEST(WebUpdateTest, AFailedFetchLeavesNoIni) {
    UpdateSite site;
    // Nothing is published here, so the fetch fails. Revision 99 would count as newer than 6 if
    // this old file were still there to be read.
    WriteFileBytes(site.iniPath(), UpdateSite::Ini(0, 1, 99, "stale.run", "aa"));
    EXPECT_FALSE(CheckForUpdate(WebUpdateState()));
    EXPECT_FALSE(fs::exists(site.iniPath()));
}

TEST(WebUpdateTest, AStaleIniIsReplacedByTheFreshOne) {
    UpdateSite site;
    WriteFileBytes(site.iniPath(), UpdateSite::Ini(0, 1, 99, "stale.run", "aa"));
    fs::permissions(site.iniPath(), fs::perms::owner_read); // read-only stays deletable
    site.publishIni(UpdateSite::Ini(0, 1, 7, "fresh.run", "bb"));

    ASSERT_TRUE(CheckForUpdate(WebUpdateState()));
    EXPECT_EQ(WebUpdateState().NewVersion.Revision, 7);
    EXPECT_EQ(WebUpdateState().SetupFileName, "fresh.run");
    EXPECT_EQ(ReadFileBytes(site.iniPath()), UpdateSite::Ini(0, 1, 7, "fresh.run", "bb"));
}

TEST(WebUpdateTest, AnIniThatCannotBeDeletedOffersNoUpdate) {
    UpdateSite site;
    // A folder with something in it cannot be removed by a plain delete. The check gives up before
    // it sends a request, as the empty list of paths shows.
    fs::create_directories(site.iniPath() / "in the way");
    site.publishIni(UpdateSite::Ini(0, 1, 7, "setup.run", "aa"));
    EXPECT_FALSE(CheckForUpdate(WebUpdateState()));
    EXPECT_TRUE(site.server().requestedPaths().empty());
}

TEST(WebUpdateTest, WithTempUnsetTheIniGoesToTmp) {
    UpdateSite site;
    TempDir tmp;
    ScopedEnv noTemp("TEMP", std::nullopt);
    ScopedEnv tmpVar("TMP", tmp.path().string());
    site.publishIni(UpdateSite::Ini(0, 1, 7, "setup.run", "aa"));

    ASSERT_TRUE(CheckForUpdate(WebUpdateState()));
    EXPECT_TRUE(fs::is_regular_file(tmp.path() / "CartwellVersion.ini"));
    EXPECT_FALSE(fs::exists(site.iniPath()));
}

TEST(WebUpdateTest, ALinkPlantedAtTheIniPathIsNotFollowed) {
    UpdateSite site;
    TempDir elsewhere;
    const fs::path victim = elsewhere.path() / "victim.txt";
    WriteFileBytes(victim, "keep me");
    // Writing through the link would overwrite victim.txt. The INI must instead take the link's
    // place as a regular file that its owner alone can read and write.
    fs::create_symlink(victim, site.iniPath());
    site.publishIni(UpdateSite::Ini(0, 1, 7, "setup.run", "aa"));

    ASSERT_TRUE(CheckForUpdate(WebUpdateState()));
    EXPECT_EQ(ReadFileBytes(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(site.iniPath()));
    EXPECT_EQ(fs::status(site.iniPath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WebUpdateTest, NoServerConfiguredSkipsTheCheck) {
    UpdateSite site;
    site.publishIni(UpdateSite::Ini(0, 1, 7, "setup.run", "aa"));
    // Cleared last, while a newer INI is published, so the missing settings are the one reason for
    // the refusal.
    UpdateServer() = UpdateServerSettings{};
    EXPECT_FALSE(CheckForUpdate(WebUpdateState()));
    EXPECT_TRUE(site.server().requestedPaths().empty());
    EXPECT_FALSE(fs::exists(site.iniPath()));
}

TEST(WebUpdateTest, SetupFileNamesMustBeBare) {
    struct Case {
        std::string name;
        bool bare;
    };
    // Backslashes and drive letters are refused although POSIX allows them in names. The last name
    // is 10 bytes with a NUL after setup, where a C string call would stop and see another name;
    // hence the explicit length.
    const Case cases[] = {
        {"cartwell-setup-0.1.7.run", true},
        {"Setup.exe", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../setup.run", false},
        {"sub/setup.run", false},
        {"sub\\setup.exe", false},
        {"/tmp/setup.run", false},
        {"C:setup.exe", false},
        {"C:\\setup.exe", false},
        {std::string("setup\0.run", 10), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBareFileName(c.name), c.bare) << c.name;
    }
}

TEST(WebUpdateTest, NoticeTextHasItsCrlfLineEnds) {
    EXPECT_EQ(UpdateNoticeText({0, 1, 6, 0}, {2, 0, 13, 5}),
              "New version found.\r\nYour version = 0.1.6\r\nNew version = 2.0.13\r\n"
              "\r\nNew version will be downloaded and\r\nthe Setup will begin");
}

TEST(WebUpdateTest, ChecksumIsComparedCharacterForCharacter) {
    TempDir temp;
    const std::string bytes = "the setup program";
    const std::string checksum = Sha256Hex(bytes);
    std::string upper = checksum;
    for (char& c : upper) {
        // toupper is undefined for negative values other than EOF, and a plain char can hold such
        // values.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    struct Case {
        std::string published;
        bool matches;
    };
    for (const Case& c : {Case{checksum, true}, Case{upper, false}, Case{checksum + " ", false},
                          Case{" " + checksum, false}, Case{"", false},
                          Case{Sha256Hex("another program"), false}}) {
        // A new state for each case starts with no verified file, so a valid one can come only
        // from this check. The stream is gone at the end of its statement, before the check reads
        // the file.
        TWebUpdateState state;
        state.SetupPath = (temp.path() / "setup.run").string();
        { TFileStream(state.SetupPath).Write(bytes.data(), bytes.size()); }
        state.SetupChecksum = c.published;
        EXPECT_EQ(SetupChecksumMatches(state), c.matches) << c.published;
        EXPECT_EQ(state.VerifiedSetup.valid(), c.matches);
    }
}

TEST(WebUpdateTest, Sha256OfKnownContents) {
    TempDir temp;
    const fs::path file = temp.path() / "data";
    struct Case {
        std::string bytes;
        const char* digest;
    };
    // The third case has no fixed digest: 3 MiB read from the file must give the same digest as
    // the same bytes hashed in memory.
    for (const Case& c :
         {Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
          Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
          Case{std::string(3 << 20, 'a'), nullptr}}) {
        WriteFileBytes(file, c.bytes);
        platform::OwnFile opened = platform::openOwnFileForReading(file.string());
        const auto digest = Sha256HexOfFile(opened);
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(*digest, c.digest != nullptr ? std::string(c.digest) : Sha256Hex(c.bytes));
    }
}

TEST(WebUpdateTest, FilesOthersMayWriteAreNotOurs) {
    TempDir temp;
    const fs::path file = temp.path() / "setup.run";
    WriteFileBytes(file, "x");
    // Write permission for others is enough to refuse the file; taking it away makes the same file
    // acceptable. The link then fails although its target has just passed.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
    EXPECT_FALSE(platform::openOwnFileForReading(file.string()).valid());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(platform::openOwnFileForReading(file.string()).valid());
    fs::create_symlink(file, temp.path() / "link");
    EXPECT_FALSE(platform::openOwnFileForReading((temp.path() / "link").string()).valid());
}

TEST(WebUpdateTest, AFileStreamReplacesWhatIsThereAndNeverWritesThroughALink) {
    TempDir temp;
    TempDir elsewhere;
    const fs::path victim = elsewhere.path() / "victim";
    WriteFileBytes(victim, "keep me");
    const fs::path target = temp.path() / "setup.run";
    fs::create_symlink(victim, target);
    {
        // The inner scope closes the stream before the files are compared. Opening must put a new
        // file in the link's place, not open what the link points to.
        TFileStream stream(target.string());
        EXPECT_EQ(stream.Write("new", 3), 3u);
    }
    EXPECT_EQ(ReadFileBytes(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_THROW(TFileStream((temp.path() / "no folder" / "x").string()), std::runtime_error);
}

// Holds the state that carries a verified setup from the checksum test to RunSetup. A test that
// needs a verified file calls prepareSetup first.
class RunSetupTest : public ::testing::Test {
protected:
    // A copy of the marker program in a fresh folder, its checksum checked.
    void prepareSetup() {
        setup_ = temp_.path() / "cartwell-setup";
        const std::string bytes = ReadFileBytes(CARTWELL_SETUP_MARKER);
        { TFileStream(setup_.string()).Write(bytes.data(), bytes.size()); }
        state_.SetupPath = setup_.string();
        state_.SetupChecksum = Sha256Hex(bytes);
        ASSERT_TRUE(SetupChecksumMatches(state_));
    }
    fs::path marker() const { return setup_.string() + ".ran"; }

    TempDir temp_;
    fs::path setup_;
    TWebUpdateState state_;
};

TEST_F(RunSetupTest, TheVerifiedSetupStartsWithNoArgumentsAndNoInheritedDescriptors) {
    prepareSetup();
    EXPECT_EQ(fs::status(setup_).permissions() & fs::perms::all, fs::perms::owner_all);
    // This descriptor would pass to the child by default, yet the marker must list none.
    const int leaky = ::open("/dev/null", O_RDONLY); // without O_CLOEXEC, as a library might
    RunSetup(state_);
    ::close(leaky);
    // The setup runs as its own process, so its file may appear after RunSetup has returned.
    ASSERT_TRUE(Eventually([this] { return fs::exists(marker()); }));
    EXPECT_EQ(ReadFileBytes(marker()), "arguments 0\ndescriptors\n");
}

TEST_F(RunSetupTest, AFileSwappedInAfterTheCheckIsNotStarted) {
    prepareSetup();
    const fs::path other = temp_.path() / "other";
    // The copy has the same bytes, so comparing contents would not notice the swap. The rename
    // puts a different file at the same path, and RunSetup must see that it is not the one
    // checked.
    fs::copy_file(setup_, other);
    fs::rename(other, setup_);
    EXPECT_THROW(RunSetup(state_), std::runtime_error);
}

TEST_F(RunSetupTest, NothingVerifiedNothingStarted) {
    // prepareSetup is not called, so VerifiedSetup was not filled and there is nothing to start.
    state_.SetupPath = (temp_.path() / "missing").string();
    EXPECT_THROW(RunSetup(state_), std::runtime_error);
}

} // namespace
} // namespace cartwell::test

/*
 * Runs the client's update check against a test site and looks at the messages, the temporary
 * folder and whether the setup program ran. One test follows the whole path: a newer revision, the
 * notice, the download and a started setup, after which the client ends without a login. The
 * parameterised test publishes sites that must not lead to an update and expects the login dialog
 * every time. The dialogs block, so answers and the login's Escape are queued before the call
 * under test. UpdateStarted is global and must be false again when a test ends.
 */
#include "client/common/client_globals.h"
#include "client/common/messages.h"
#include "client/common/resources.h"
#include "client/gui_test_support.h"
#include "client/modal_result_print.h"
#include "client/services/users_login.h"
#include "client/shell/application.h"
#include "client/shell/startup.h"
#include "core/web_update.h"
#include "support/update_site.h"

#include <fstream>

#include <gtest/gtest.h>
#include <QPushButton>
#include <QTest>

namespace cartwell::test {
namespace {

namespace fs = std::filesystem;

// The client tests run as 0.1.6.0.
const QString kNotice = QStringLiteral("New version found.\r\nYour version = 0.1.6\r\n"
                                       "New version = 0.1.7\r\n\r\nNew version will be "
                                       "downloaded and\r\nthe Setup will begin");
constexpr const char* kSetupName = "cartwell-setup-0.1.7";

// The bytes of a real program. When run, it writes a file named after its own path plus ".ran",
// which the tests take as proof of a start.
std::string markerProgram() {
    return ReadFileBytes(CARTWELL_SETUP_MARKER);
}

TEST(WebUpdateSequenceTest, ANewerRevisionIsDownloadedVerifiedAndStartedAndTheClientEnds) {
    ClientEnvironment env;
    UpdateSite site;
    site.publish(7, kSetupName, markerProgram());
    TMessages::SetNextAnswer(TMessages::Answer::Ok); // the notice; the user cannot decline
    bool loginShown = false;
    // The login must not appear here, but the handler is queued all the same: should it open,
    // Escape closes it and the flag fails the test instead of the run hanging.
    AnswerNext<TUsers_Login>([&loginShown](TUsers_Login* login) {
        loginShown = true;
        QTest::keyClick(login, Qt::Key_Escape);
    });

    EXPECT_EQ(RunCartwell(static_cast<TApplication&>(*qApp)), 0);

    EXPECT_TRUE(UpdateStarted);
    EXPECT_FALSE(loginShown);
    EXPECT_EQ(TMessages::ShownTexts(), QStringList{kNotice}); // and no "Login Cancelled"
    const fs::path setup = site.temp() / kSetupName;
    EXPECT_EQ(ReadFileBytes(setup), markerProgram());
    // The setup runs as a process of its own, so its file may appear only after the client has
    // ended.
    ASSERT_TRUE(Eventually([&] { return fs::exists(setup.string() + ".ran"); }));
    // The setup reports no arguments, and nothing is listed after "descriptors".
    EXPECT_EQ(ReadFileBytes(setup.string() + ".ran"), "arguments 0\ndescriptors\n");
    UpdateStarted = false;
}

struct NoUpdateCase {
    const char* name;
    Certificate certificate;
    // Called with the running site inside the test, since the table of cases is built before any
    // site exists.
    std::function<void(UpdateSite&)> publish;
    // The boxes expected in this order; one Ok is queued for each of them.
    QStringList messages;
};

class WebUpdateNoUpdateTest : public ::testing::TestWithParam<NoUpdateCase> {};

// Whatever went wrong, the login dialog comes up and nothing was started.
TEST_P(WebUpdateNoUpdateTest, TheLoginGoesAhead) {
    const NoUpdateCase& c = GetParam();
    ClientEnvironment env;
    Resources = std::make_unique<TResources>();
    UpdateSite site(c.certificate);
    c.publish(site);
    for (qsizetype i = 0; i < c.messages.size(); ++i) {
        TMessages::SetNextAnswer(TMessages::Answer::Ok);
    }
    bool loginShown = false;
    AnswerNext<TUsers_Login>([&loginShown](TUsers_Login* login) {
        loginShown = true;
        QTest::keyClick(login, Qt::Key_Escape);
    });

    // Execute makes the update check and then opens the dialog, where Escape gives Cancel.
    EXPECT_EQ(TUsers_Login::Execute(nullptr), ModalResult::Cancel);
    EXPECT_TRUE(loginShown);
    EXPECT_FALSE(UpdateStarted);
    EXPECT_EQ(TMessages::ShownTexts(), c.messages);
    EXPECT_FALSE(fs::exists(site.temp() / (std::string(kSetupName) + ".ran")));
}

// Name and checksum are set apart from the file, which is served correctly under its right name. A
// case built on this is thus refused for what its ini says, not for a missing download.
void publishSetup(UpdateSite& site, std::optional<std::string> fileName,
                  std::optional<std::string> checksum) {
    site.publishIni(UpdateSite::Ini(0, 1, 7, fileName, checksum));
    site.server().serve(std::string(kSetupFolderPath) + kSetupName,
                        HttpsReply::Body(markerProgram()));
}

std::string upperCase(std::string text) {
    for (char& c : text) {
        // std::toupper is undefined for negative values, hence the cast to unsigned char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The messages show how far a case gets: none while the ini is fetched and compared, the notice
// once a newer revision is found. In EqualRevision the ini says 9.0.6 against the client's 0.1.6,
// and the equal third number alone means no update. UpperCaseChecksum has the right digits in the
// wrong case and is refused.
const NoUpdateCase kNoUpdateCases[] = {
    {"EqualRevision",
     Certificate::Trusted,
     [](UpdateSite& site) { site.publishIni(UpdateSite::Ini(9, 0, 6, kSetupName, "aa")); },
     {}},
    {"IniMissing", Certificate::Trusted, [](UpdateSite&) {}, {}},
    {"IniRedirected",
     Certificate::Trusted,
     [](UpdateSite& site) {
         site.publish(7, kSetupName, markerProgram());
         site.server().serve("/moved.ini",
                             HttpsReply::Body(UpdateSite::Ini(0, 1, 7, kSetupName, "aa")));
         // Replaces the ini that publish served, so it must come after it. The redirect leads to a
         // newer revision, so following it would bring up the notice; the empty list proves that
         // it is not followed.
         site.server().serve(std::string(kUpdateIniPath), HttpsReply::Redirect(302, "/moved.ini"));
     },
     {}},
    {"UntrustedCertificate",
     Certificate::Untrusted,
     [](UpdateSite& site) { site.publish(7, kSetupName, markerProgram()); },
     {}},
    {"HostNameMismatch",
     Certificate::WrongHost,
     [](UpdateSite& site) { site.publish(7, kSetupName, markerProgram()); },
     {}},
    {"NoFileName",
     Certificate::Trusted,
     [](UpdateSite& site) { publishSetup(site, std::nullopt, Sha256Hex(markerProgram())); },
     {kNotice}},
    {"PathInFileName",
     Certificate::Trusted,
     [](UpdateSite& site) {
         // The checksum is right, so only the path in front of the name can be the reason for
         // refusing it.
         publishSetup(site, std::string("../") + kSetupName, Sha256Hex(markerProgram()));
     },
     {kNotice}},
    {"UpperCaseChecksum",
     Certificate::Trusted,
     [](UpdateSite& site) {
         publishSetup(site, kSetupName, upperCase(Sha256Hex(markerProgram())));
     },
     {kNotice}},
    {"WrongChecksum",
     Certificate::Trusted,
     [](UpdateSite& site) { publishSetup(site, kSetupName, Sha256Hex("another program")); },
     {kNotice}},
    {"SetupMissing",
     Certificate::Trusted,
     [](UpdateSite& site) {
         site.publishIni(UpdateSite::Ini(0, 1, 7, kSetupName, Sha256Hex(markerProgram())));
     },
     {kNotice, QStringLiteral("Unexpected response status code: 404")}},
    {"SetupCannotStart",
     Certificate::Trusted,
     [](UpdateSite& site) { site.publish(7, kSetupName, "not a program at all"); },
     {kNotice}},
    {"IniCannotBeCreated",
     Certificate::Trusted,
     [](UpdateSite& site) {
         site.publish(7, kSetupName, markerProgram());
         // The site is complete, but without the folder the ini has nowhere to be stored, so not
         // even the notice appears.
         fs::remove_all(site.temp());
     },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Failures, WebUpdateNoUpdateTest, ::testing::ValuesIn(kNoUpdateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WebUpdateSequenceTest, ALinkPlantedAtTheSetupPathIsNotFollowed) {
    ClientEnvironment env;
    Resources = std::make_unique<TResources>();
    UpdateSite site;
    TempDir elsewhere;
    const fs::path victim = elsewhere.path() / "victim";
    std::ofstream(victim) << "keep me";
    // The link stands where the download will be written; writing through it would overwrite the
    // victim.
    fs::create_symlink(victim, site.temp() / kSetupName);
    publishSetup(site, kSetupName, Sha256Hex("another program")); // downloaded, never started
    TMessages::SetNextAnswer(TMessages::Answer::Ok);
    AnswerNext<TUsers_Login>([](TUsers_Login* login) { QTest::keyClick(login, Qt::Key_Escape); });

    EXPECT_EQ(TUsers_Login::Execute(nullptr), ModalResult::Cancel);
    EXPECT_EQ(ReadFileBytes(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(site.temp() / kSetupName));
    // The wrong checksum stops only the start: the downloaded program stays, now as a file in the
    // link's place.
    EXPECT_EQ(ReadFileBytes(site.temp() / kSetupName), markerProgram());
}

} // namespace
} // namespace cartwell::test

// Replies that break in every way a server or the wire can break them: each ends in the error
// box over a window that works as before, with the memory the reply took given back.

#include "client/common/error_boundary.h"
#include "client/common/messages.h"
#include "client/gui_test_support.h"
#include "client/listtools/list_test_support.h"
#include "client/reloads/reload_form.h"
#include "client/shell/main_form.h"
#include "core/connection.h"
#include "core/service_proxies.h"
#include "support/reload_generator.h"
#include "support/resident_memory.h"
#include "support/service_fault_server.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <QAction>
#include <QLineEdit>
#include <QTest>

namespace cartwell::test {
namespace {

// The server is loaded with this many reloads, and a full list is checked against the same number
// of rows.
constexpr std::size_t kReloads = 25;
// Compared with the end of the request target, so the root in front of it does not matter.
// Anything following the method name in the target would stop the match.
constexpr std::string_view kListReloads = "ReloadService.ListReloads";

// One row of the fault table. The test feeds `fault` the reply the server would have sent and then
// looks for `boxStart` in the error box. The name becomes part of the test's name, so it must be
// unique and made of letters, digits or underscores.
struct ReplyFaultCase {
    const char* name;
    // Turns the usual reply to ListReloads into the broken one.
    std::function<ScriptedReply(ScriptedReply usual)> fault;
    // What the box says after "IReloadService.ListReloads".
    const char* boxStart;
    // Lets GoogleTest name the case in its messages instead of dumping the bytes of a struct that
    // holds a std::function.
    friend void PrintTo(const ReplyFaultCase& c, std::ostream* out) { *out << c.name; }
};

// Runs the real client connection against a server inside the test. RestClient and ReloadSvc are
// globals, so a form has to be built after SetUp has pointed them at this server.
class ReplyTest : public ::testing::Test {
protected:
    // The server is a member and so exists already, which is why its port can be read here. The
    // records go in before the connection is made, so the first list a form fetches is complete.
    // Clearing the shown texts lets the tests count boxes from zero.
    void SetUp() override {
        EnsureResources();
        server.reloads.load(GenerateReloads(kReloads, 7));
        RestConnectionSettings settings;
        settings.port = std::to_string(server.port());
        RestClient = std::make_shared<RestConnection>(std::move(settings));
        ReloadSvc = std::make_shared<ReloadServiceProxy>(RestClient);
        TMessages::ClearShownTexts();
    }
    // Runs before the members are destroyed, so the client disconnects while its server still
    // exists. The shown texts are cleared so that no box of this test is counted by the next one.
    void TearDown() override {
        DisconnectFromServer();
        TMessages::ClearShownTexts();
    }

    // Counts the rows of the list's model, not the painted ones, so the window's height plays no
    // part.
    static int shownRows(TMainForm& form) {
        return form.findChild<TReloadForm*>()->vstReloads->model()->rowCount();
    }
    // The next ListReloads reply goes through `fault`; the others as usual.
    void breakListReloads(std::function<ScriptedReply(ScriptedReply usual)> fault) {
        // The handler owns its copy of the fault, so the caller's may go away. Only the chosen
        // branch of the conditional is evaluated, so `usual` is still whole when it is passed
        // through for other requests.
        server.setFault(
            [fault = std::move(fault)](const RecordedRequest& request, ScriptedReply usual) {
                return request.target.ends_with(kListReloads) ? fault(std::move(usual)) : usual;
            });
    }

    // Members are built in this order and destroyed in reverse, so the configuration is in place
    // before the server starts and outlives it.
    TempConfig config;
    ServiceFaultServer server;
};

// The fixture itself takes no parameter; each parameterized suite adds its own case type. That
// lets the fault cases and the odd cases share one server setup.
class ReplyFaultTest : public ReplyTest, public ::testing::WithParamInterface<ReplyFaultCase> {};

// Goes through a good list, a broken refresh and a good refresh in one window. The state noted
// after the first list is what the window is held to after the fault.
TEST_P(ReplyFaultTest, EndsInTheErrorBoxOverAWindowThatWorksAsBefore) {
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_EQ(shownRows(form), static_cast<int>(kReloads));
    auto* filter = FindChild<QLineEdit>(&form, "edt_Filter");
    const QString title = form.windowTitle();
    // Measured after the first list is shown, so the cost of the window and of an ordinary list is
    // not charged to the broken reply.
    const std::size_t residentBefore = ResidentBytes();

    // Set only now, because the form has to fill itself from a good reply first. Other calls keep
    // their usual replies, so a failure can only come from the list.
    server.setFault(
        [fault = GetParam().fault](const RecordedRequest& request, ScriptedReply usual) {
            return request.target.ends_with(kListReloads) ? fault(std::move(usual)) : usual;
        });
    // The answer must be waiting before the refresh: the fetch and its box both finish inside
    // trigger(), as the checks right after it rely on.
    TMessages::SetNextAnswer(TMessages::Answer::Ok);
    form.act_SiteRefresh->trigger();

    // Fatal on failure, since front() on an empty list would be undefined. Exactly one box also
    // means the fault was not reported twice.
    ASSERT_EQ(TMessages::ShownTexts().size(), 1);
    const QString box = TMessages::ShownTexts().front();
    // The case's text follows the method name directly and brings its own separator, as in
    // "IReloadService.ListReloads" + ": cannot read parameter Data". Only the start is compared,
    // so details that vary may follow.
    EXPECT_TRUE(box.startsWith(QStringLiteral("IReloadService.ListReloads") +
                               QString::fromUtf8(GetParam().boxStart)))
        << box.left(400).toStdString();
    // With an empty message, ErrorBoxText gives the ending expected of the box whatever the fault
    // was.
    EXPECT_TRUE(box.endsWith(ErrorBoxText(QString())));
    EXPECT_LT(box.size(), 4096); // an excerpt of the reply, never the reply
    // Sanitizer allocators hold on to freed memory, so the resident size says nothing about what
    // the client released.
    if (!kSanitizedAllocator) {
        // The margin is 64 MiB. The blanks of HundredMegabyteBody alone take 100 MiB, so a reply
        // kept whole would go over it, while ordinary allocator slack fits.
        EXPECT_LT(ResidentBytes(), residentBefore + (std::size_t{64} << 20));
    }
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), title);

    // The window takes input and the next good reply shows every row again.
    server.clearFault();
    // One letter is typed and erased again. This proves the edit takes keys and leaves the filter
    // empty, so the row count below is that of the full list.
    QTest::keyClicks(filter, QStringLiteral("x"));
    QTest::keyClick(filter, Qt::Key_Backspace);
    EXPECT_EQ(filter->text(), QString());
    form.act_SiteRefresh->trigger();
    EXPECT_EQ(shownRows(form), static_cast<int>(kReloads));
    // Still the one box from the fault: the good refresh added none.
    EXPECT_EQ(TMessages::ShownTexts().size(), 1);
}

// The usual reply with the first occurrence of `from` replaced.
ScriptedReply replaced(ScriptedReply usual, std::string_view from, std::string_view to) {
    const std::size_t at = usual.body.find(from);
    // ASSERT_NE cannot be used in a function that returns a value, so a missing text is recorded
    // as a failure and the reply goes on unchanged.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        usual.body.replace(at, from.size(), to);
    }
    return usual;
}

// Where the JSON value starting at `at` ends: after a string's closing quote, else at the next
// comma or brace (the records hold no nested values).
std::size_t valueEnd(const std::string& body, std::size_t at) {
    // Numbers and words such as null hold no comma or brace, so the first one found ends the
    // value: in "100,..." the result is the index of the comma, three past `at`.
    if (body[at] != '"') {
        return body.find_first_of(",}", at);
    }
    for (std::size_t i = at + 1; i < body.size(); ++i) {
        // Skips the escaped character, so an escaped quote does not end the string. In "a\"b" with
        // the opening quote at 0, the backslash at 2 skips the quote at 3 and the closing quote is
        // found at 5.
        if (body[i] == '\\') {
            ++i;
        } else if (body[i] == '"') {
            // One past the closing quote, so a replacement covers both quotes and the new value
            // must bring its own.
            return i + 1;
        }
    }
    // A string that is never closed reaches to the end of the body.
    return body.size();
}

// The first record's member `name` with its value replaced by `to`.
ScriptedReply member(ScriptedReply usual, std::string_view name, std::string_view to) {
    // The quotes and the colon are part of the search, so "ID" does not match inside "RowID" and a
    // value equal to the name is not taken for the key. The first match lies in the first record.
    const std::string key = "\"" + std::string(name) + "\":";
    const std::size_t at = usual.body.find(key);
    EXPECT_NE(at, std::string::npos) << name;
    if (at != std::string::npos) {
        const std::size_t value = at + key.size();
        // valueEnd gives a position in the body, not a length, hence the subtraction. For
        // "RowID":1, the key is 8 characters long, the value starts at `at` + 8 and ends at `at` +
        // 9, so one character is replaced. `to` goes in as raw JSON.
        usual.body.replace(value, valueEnd(usual.body, value) - value, to);
    }
    return usual;
}

// Stops before the count of missing bytes, which depends on the length of the reply.
constexpr const char* kConnectionBroke =
    " failed: URI root/ReloadService.ListReloads returned status 666 (Client Side Connection "
    "Error - Server not reachable or broken network/connection): transfer closed with ";
// Ends at the first bracket of the quoted reply. What follows differs by case: a second bracket in
// the truncated body, blanks in the hundred-megabyte one.
constexpr const char* kUnreadable =
    " failed: Invalid returned JSON content: expects {result:...}, got {\"result\":[";
// Shared by the array and the object put into Notes: the reader names the member and the type it
// wanted, not what it found.
constexpr const char* kNotAString = ": cannot read parameter Data of type TOrmReloadObjArray "
                                    "(TOrmReload.Notes: string expected) from input JSON";
// The outer array of the result holds the list and the list holds the records, so in a pile of
// nested arrays the third bracket stands where a record should start.
constexpr const char* kNotARecord = ": cannot read parameter Data of type TOrmReloadObjArray "
                                    "(TOrmReload: object expected) from input JSON";

// Three levels give [[[]]]. The brackets balance, so the depth is the only unusual thing about the
// text.
std::string nestedArrays(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// Two levels give {"a":{"a":0}}. The innermost value is needed to keep the text valid JSON. At
// 100000 levels it is 600001 bytes long.
std::string nestedObjects(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) {
        text += "{\"a\":";
    }
    text += "0";
    text += std::string(levels, '}');
    return text;
}

// The first three cases break the transfer or the JSON itself. The others are well-formed JSON
// whose values do not fit the record, so they must be refused by the reader with the member or
// type named. The last lambda turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReplyFaultTest,
    ::testing::Values(
        ReplyFaultCase{"ClosedMidReply",
                       [](ScriptedReply usual) {
                           // The full length is noted before the body is halved. Passing it along
                           // with half the bytes makes the connection end before the promised
                           // reply is complete.
                           const std::size_t length = usual.body.size();
                           usual.body.resize(length / 2);
                           return ScriptedReply::CutShort(std::move(usual.body), length);
                       },
                       kConnectionBroke},
        ReplyFaultCase{"TruncatedBody",
                       [](ScriptedReply usual) {
                           // The same half body as in ClosedMidReply, but sent as a complete
                           // reply: the transfer succeeds and only the JSON is cut off.
                           usual.body.resize(usual.body.size() / 2);
                           return usual;
                       },
                       kUnreadable},
        ReplyFaultCase{"HundredMegabyteBody",
                       [](ScriptedReply usual) {
                           // Puts 104857600 blanks between the two opening brackets. Blanks are
                           // allowed there, so the size alone does not make the reply unreadable.
                           usual.body.insert(usual.body.find("[[") + 1,
                                             std::string(std::size_t{100} << 20, ' '));
                           // Drops the brace that closes the envelope. This is the actual error,
                           // and it lies behind all the blanks, so the whole body has to be
                           // received and read before it shows.
                           usual.body.pop_back();
                           return usual;
                       },
                       kUnreadable},
        ReplyFaultCase{"HundredThousandNestedArrays",
                       [](ScriptedReply usual) {
                           // A valid value of the wrong type. It has to be rejected without a
                           // stack frame for each of its levels.
                           return member(std::move(usual), "Notes", nestedArrays(100000));
                       },
                       kNotAString},
        ReplyFaultCase{"HundredThousandNestedObjects",
                       [](ScriptedReply usual) {
                           return member(std::move(usual), "Notes", nestedObjects(100000));
                       },
                       kNotAString},
        ReplyFaultCase{"HundredThousandNestedResult",
                       [](ScriptedReply) {
                           // Ignores the usual reply and makes the whole result out of arrays, so
                           // the reader meets the wrong type before any record.
                           return ScriptedReply::Json("{\"result\":" + nestedArrays(100000) + "}");
                       },
                       kNotARecord},
        ReplyFaultCase{"IDBeyond64Bits",
                       [](ScriptedReply usual) {
                           // Twenty nines exceed even the largest unsigned 64-bit number,
                           // 18446744073709551615, so wrapping into an ID is no way out.
                           return member(std::move(usual), "RowID", "99999999999999999999");
                       },
                       ": cannot read parameter Data of type TOrmReloadObjArray (TOrmReload.RowID: "
                       "number out of range) from input JSON"},
        ReplyFaultCase{"QuantityBeyond64Bits",
                       [](ScriptedReply usual) {
                           // Beyond the negative end of the signed range, -9223372036854775808.
                           return member(std::move(usual), "Quantity", "-99999999999999999999");
                       },
                       ": cannot read parameter Data of type TOrmReloadObjArray "
                       "(TOrmReload.Quantity: number out of range) from input JSON"},
        ReplyFaultCase{"GrainsBeyond64Bits",
                       [](ScriptedReply usual) {
                           // The part before the point is too large on its own; the fraction keeps
                           // the value a decimal, as the member may hold.
                           return member(std::move(usual), "Grains", "99999999999999999999.5");
                       },
                       ": cannot read parameter Data of type TOrmReloadObjArray "
                       "(TOrmReload.Grains: number out of range) from input JSON"},
        ReplyFaultCase{
            "DateBeyond64Bits",
            [](ScriptedReply usual) { return member(std::move(usual), "ReloadDate", "1e400"); },
            ": cannot read parameter Data of type TOrmReloadObjArray (TOrmReload.ReloadDate: "
            "integer expected) from input JSON"}),
    [](const auto& info) { return std::string(info.param.name); });

// Replies that are odd but readable by the record rules (later members win, other members of
// the envelope are ignored, strings have no length limit): no box, the list shows what was
// read, and the memory goes back once the list is refilled.
struct OddReplyCase {
    const char* name;
    // Works like the `fault` of the other table, but its result must still be readable.
    std::function<ScriptedReply(ScriptedReply usual)> change;
    // What the first reload holds after the refresh.
    std::function<void(const TOrmReload& first)> check;
    friend void PrintTo(const OddReplyCase& c, std::ostream* out) { *out << c.name; }
};

class OddReplyTest : public ReplyTest, public ::testing::WithParamInterface<OddReplyCase> {};

TEST_P(OddReplyTest, IsReadByTheRecordRulesAndItsMemoryGoesBackWithTheNextList) {
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* page = form.findChild<TReloadForm*>();
    // Taken with the first list already shown, so only what the odd reply leaves behind counts.
    const std::size_t residentBefore = ResidentBytes();

    breakListReloads(GetParam().change);
    TMessages::SetNextAnswer(TMessages::Answer::Ok); // a box would fail the test, not hang it
    form.act_SiteRefresh->trigger();
    EXPECT_TRUE(TMessages::ShownTexts().isEmpty())
        << TMessages::ShownTexts().join(QStringLiteral(" | ")).left(400).toStdString();
    // These two checks are fatal because the next step dereferences the first record. The changes
    // above are made in the first record of the reply or in the envelope, so the front one is the
    // one to look at.
    ASSERT_EQ(shownRows(form), static_cast<int>(kReloads));
    ASSERT_FALSE(page->Reloads().empty());
    GetParam().check(*page->Reloads().front());
    form.grab(); // every visible cell painted, long texts elided

    server.clearFault();
    form.act_SiteRefresh->trigger();
    EXPECT_EQ(shownRows(form), static_cast<int>(kReloads));
    // The connection keeps its largest reply buffer and the parser its index for the next list
    // (about six times a 12 MB reply); the records, rows and shaped texts are gone.
    if (!kSanitizedAllocator) {
        // The largest odd reply is twelve strings of a mebibyte. Six times 12 MiB is about 72 MiB,
        // which fits under this limit of 128 MiB with room for allocator slack.
        EXPECT_LT(ResidentBytes(), residentBefore + (std::size_t{128} << 20));
    }
}

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

// Every string member of the first record at a megabyte, each of its own letter.
ScriptedReply megabyteStrings(ScriptedReply usual) {
    // Goes up by one per member, so a string stored in the wrong member shows by its letter.
    char letter = 'a';
    // The order fixes the letters the check expects: Reloader gets a, Notes, the tenth, gets j,
    // and EditedBy, the twelfth, gets l. Adding or moving a name shifts the letters after it.
    for (const char* name : {"Reloader", "EndUser", "Caliber", "Powder", "Bullet", "Primer",
                             "ShellCase", "COL", "AvgWeight", "Notes", "CreatedBy", "EditedBy"}) {
        usual = member(std::move(usual), name, "\"" + std::string(kMegabyte, letter++) + "\"");
    }
    return usual;
}

INSTANTIATE_TEST_SUITE_P(
    Odd, OddReplyTest,
    ::testing::Values(OddReplyCase{"EveryStringOfARecordAtAMegabyte", megabyteStrings,
                                   [](const TOrmReload& first) {
                                       EXPECT_EQ(first.Reloader, std::string(kMegabyte, 'a'));
                                       EXPECT_EQ(first.Notes, std::string(kMegabyte, 'j'));
                                       EXPECT_EQ(first.EditedBy, std::string(kMegabyte, 'l'));
                                   }},
                      OddReplyCase{
                          "DuplicateMember",
                          [](ScriptedReply usual) {
                              // Puts an extra Caliber in front of the usual one. As the later
                              // member wins, the record must not end up with "first".
                              return replaced(std::move(usual),
                                              "\"Caliber\":", "\"Caliber\":\"first\",\"Caliber\":");
                          },
                          [](const TOrmReload& first) { EXPECT_NE(first.Caliber, "first"); }},
                      OddReplyCase{"DuplicateID",
                                   [](ScriptedReply usual) {
                                       // RowID and ID fill the same field, so the later 42
                                       // replaces the 1. The search text relies on the first
                                       // record having RowID 1 with another member after it.
                                       return replaced(std::move(usual), "\"RowID\":1,",
                                                       "\"RowID\":1,\"ID\":42,");
                                   },
                                   [](const TOrmReload& first) { EXPECT_EQ(first.ID, 42); }},
                      OddReplyCase{"HundredThousandNestedLevelsInAnIgnoredMember",
                                   [](ScriptedReply usual) {
                                       // Inserted before the last character, the brace closing the
                                       // envelope, so the new member stands beside "result" and
                                       // not in a record.
                                       usual.body.insert(usual.body.size() - 1,
                                                         ",\"extra\":" + nestedArrays(100000));
                                       return usual;
                                   },
                                   [](const TOrmReload& first) { EXPECT_EQ(first.ID, 1); }},
                      OddReplyCase{"DuplicateResult",
                                   [](ScriptedReply usual) {
                                       // Within the envelope the first result stands: the list is
                                       // still read and the 7 after it is passed over, unlike a
                                       // repeated member of a record.
                                       usual.body.insert(usual.body.size() - 1, ",\"result\":7");
                                       return usual;
                                   },
                                   [](const TOrmReload& first) { EXPECT_EQ(first.ID, 1); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace cartwell::test

/*
 * Sends synthetic keys to the amount, integer and date-time fields and checks the text shown, the
 * value kept, where the focus goes and what a refusal says. Tests about typing or leaving a field
 * build a Host, which gives the field real focus in an active window; those about stored values
 * alone use a bare widget. The leaving suites go through typeAndLeave, which presses Tab, answers
 * a message box if one appears and reports the outcome. Regional and LocalZone change process-wide
 * settings and put them back in their destructors, so they are created before the widgets that
 * depend on them.
 */
#include "client/common/currency_edit.h"
#include "client/common/date_time_picker.h"
#include "client/common/integer_edit.h"
#include "client/gui_test_support.h"
#include "client/reloads/message_box_guard.h"
#include "core/format_settings.h"

#include <ctime>

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

// The editor's own field widgets: what may be typed, what leaving them accepts, how they show
// their values.

namespace cartwell::test {
namespace {

// A shown, active window with the field under test (focused) and a field to move on to.
template <class Field> class Host {
public:
    // Activation comes before focus because hasFocus() is true only inside the active window. The
    // second field is moved down so that the two do not overlap.
    Host() {
        next->move(0, 40);
        window.show();
        window.activateWindow();
        WaitFor([this] { return window.isActiveWindow(); });
        field->setFocus();
        WaitFor([this] { return field->hasFocus(); });
    }

    MessageBoxGuard guard;
    QWidget window;
    // The window is declared first because both fields take it as parent, and it deletes them. The
    // field is created before its neighbour, which puts it first in the tab order: Tab goes from
    // field to next and Backtab returns.
    Field* field = new Field(&window);
    QLineEdit* next = new QLineEdit(&window);
};

// Regional settings for one test: the core's decimal separator and Qt's default locale.
class Regional {
public:
    // The old separator is copied in the initializer list, before the body overwrites it. Both
    // settings are needed for a consistent display: the decimal mark comes from the core, the
    // grouping mark from Qt's locale.
    Regional(QLocale::Language language, const char* decimalSeparator)
        : oldSeparator_(FormatSettings().DecimalSeparator) {
        QLocale::setDefault(QLocale(language));
        FormatSettings().DecimalSeparator = decimalSeparator;
    }
    ~Regional() {
        // Qt's default goes back to the C locale, not to a saved value; only the separator is
        // remembered.
        QLocale::setDefault(QLocale::c());
        FormatSettings().DecimalSeparator = oldSeparator_;
    }

private:
    std::string oldSeparator_;
};

// Runs the event loop past everything queued so far, the refusal check of a field just left
// included.
void settle() {
    bool reached = false;
    // A zero-delay timer fires only once control is back in the event loop, so seeing the flag set
    // means the loop has really run.
    QTimer::singleShot(0, qApp, [&reached] { reached = true; });
    WaitFor([&reached] { return reached; });
}

struct LeaveResult {
    QString refusal; // the message's text, empty when accepted
    QString shown;
    // Stays false for accepted input, because it is measured only after a refusal.
    bool focusBack = false;
};

// Types into the field's whole text and presses Tab; a refusal is noted and answered.
template <class Field> LeaveResult typeAndLeave(Host<Field>& host, const QString& typed) {
    LeaveResult result;
    host.field->selectAll();
    // Clearing by key first matters for the empty case: typing nothing over a selection would
    // leave the old text in place.
    QTest::keyClick(host.field, Qt::Key_Delete);
    QTest::keyClicks(host.field, typed);
    // Owned here, so no answer is left behind for a later test's message box.
    QTimer answerer;
    answerer.setInterval(5);
    // The message box is modal and may hold up the code below until it is answered, so the timer
    // must be running before Tab is pressed. Its ticks are still delivered by the box's own event
    // loop, where the text is noted and OK pressed.
    QObject::connect(&answerer, &QTimer::timeout, [&result] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            result.refusal = box->text();
            PressMessageBoxButton(box, QStringLiteral("OK"));
        }
    });
    answerer.start();
    QTest::keyClick(host.field, Qt::Key_Tab);
    settle(); // a refusal is shown, and answered, before this returns
    answerer.stop();
    if (!result.refusal.isEmpty()) {
        host.window.activateWindow(); // the offscreen platform does not give it back itself
        result.focusBack = WaitFor([&host] { return host.field->hasFocus(); });
    }
    // Read last, so it shows the reformatted text after acceptance, or what remains in the field
    // once a refusal has returned the focus.
    result.shown = host.field->text();
    return result;
}

struct TypedCase {
    const char* decimalSeparator;
    const char* before; // selected, so typing replaces it
    const char* typed;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. It makes a failing case readable by its input.
void PrintTo(const TypedCase& c, std::ostream* out) {
    *out << "separator " << c.decimalSeparator << ", \"" << c.before << "\" selected, typed \""
         << c.typed << '"';
}

class ReloadEditorAmountTyping : public ::testing::TestWithParam<TypedCase> {};

TEST_P(ReloadEditorAmountTyping, KeepsOnlyNumberCharactersAndOneSeparator) {
    const TypedCase& c = GetParam();
    // The language stays English even for the comma cases, which shows that the typed separator
    // follows the core's setting and not Qt's locale.
    Regional regional(QLocale::English, c.decimalSeparator);
    Host<TJCurrencyEdit> host;
    host.field->setText(QString::fromUtf8(c.before));
    host.field->selectAll();
    QTest::keyClicks(host.field, QString::fromUtf8(c.typed));
    EXPECT_EQ(host.field->text(), QString::fromUtf8(c.text));
}

// Either mark typed becomes the configured separator, and later ones are dropped: "1.2,3.4" keeps
// the first point, loses the comma and the second point, and ends as "1.234". A separator inside
// the selection does not count, so ".25" typed over "1.5" keeps its point.
INSTANTIATE_TEST_SUITE_P(
    Reload, ReloadEditorAmountTyping,
    ::testing::Values(TypedCase{".", "", "12.5", "12.5"}, TypedCase{".", "", "12,5", "12.5"},
                      TypedCase{".", "", "1.2,3.4", "1.234"}, TypedCase{".", "", "a1b2 c;", "12"},
                      TypedCase{".", "", "1e3", "13"}, TypedCase{".", "", "+-7", "+-7"},
                      TypedCase{".", "",
                                "\xc2\xb2"
                                "5\xc2\xbd",
                                "5"},
                      TypedCase{".", "1.5", ".25", ".25"}, TypedCase{",", "", "12.5", "12,5"},
                      TypedCase{",", "", "12,5", "12,5"}, TypedCase{",", "", "1,2.3", "1,23"}));

struct AmountLeaveCase {
    const char* typed;
    bool accepted;
    // In ten-thousandths, so 4.57 is 45700.
    std::int64_t scaled; // when accepted
    const char* shown;   // when accepted
};

void PrintTo(const AmountLeaveCase& c, std::ostream* out) {
    *out << '"' << c.typed << '"';
}

class ReloadEditorAmountLeaving : public ::testing::TestWithParam<AmountLeaveCase> {};

TEST_P(ReloadEditorAmountLeaving, AcceptsNumbersToTwoDecimalsAndRefusesTheRest) {
    const AmountLeaveCase& c = GetParam();
    Host<TJCurrencyEdit> host;
    // A known earlier value, different from every expected one except that of "7.", lets the
    // refusal branch prove that the field kept what it had.
    host.field->setValue(Currency{7 * Currency::kScale});
    const LeaveResult result = typeAndLeave(host, QString::fromUtf8(c.typed));
    if (c.accepted) {
        EXPECT_EQ(result.refusal, QString());
        EXPECT_EQ(result.shown, QString::fromUtf8(c.shown));
        EXPECT_EQ(host.field->Value().scaled, c.scaled);
        EXPECT_TRUE(host.next->hasFocus());
    } else {
        EXPECT_TRUE(result.refusal.contains(QString::fromUtf8(c.typed)))
            << result.refusal.toStdString();
        EXPECT_TRUE(result.focusBack);
        EXPECT_EQ(result.shown, QString::fromUtf8(c.typed)); // left for the user to correct
        EXPECT_EQ(host.field->Value().scaled, 7 * Currency::kScale);
    }
}

// Halves round away from zero in one step from the typed digits. "4.56495" must give 4.56;
// rounding to four decimals first would make it 4.5650 and then 4.57. The last case has 17 digits,
// which times 10000 is beyond 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Reload, ReloadEditorAmountLeaving,
    ::testing::Values(AmountLeaveCase{"4.567", true, 45700, "4.57"},
                      AmountLeaveCase{"4.565", true, 45700, "4.57"},
                      AmountLeaveCase{"4.5649", true, 45600, "4.56"},
                      AmountLeaveCase{"4.56495", true, 45600, "4.56"}, // no double rounding
                      AmountLeaveCase{"0.0049999", true, 0, "0.00"},
                      AmountLeaveCase{"-4.565", true, -45700, "-4.57"},
                      AmountLeaveCase{"1234567.5", true, 12345675000, "1,234,567.50"},
                      AmountLeaveCase{"0.29", true, 2900, "0.29"}, // 0.29 has no exact double
                      AmountLeaveCase{"+3", true, 30000, "3.00"},
                      AmountLeaveCase{".5", true, 5000, "0.50"},
                      AmountLeaveCase{"7.", true, 70000, "7.00"},
                      AmountLeaveCase{"", true, 0, "0.00"}, AmountLeaveCase{"-", false, 0, ""},
                      AmountLeaveCase{"+-5", false, 0, ""}, AmountLeaveCase{"1-2", false, 0, ""},
                      AmountLeaveCase{".", false, 0, ""},
                      AmountLeaveCase{"99999999999999999", false, 0, ""}));

TEST(ReloadEditorAmountRefusal, RefusedTextStaysWhenTheFocusComesBack) {
    Host<TJCurrencyEdit> host;
    host.field->setValue(Currency{70000});
    host.field->selectAll();
    QTest::keyClicks(host.field, "1-2");
    host.next->setFocus(Qt::PopupFocusReason); // a context menu: not leaving the field
    settle();                                  // so no refusal comes
    // Getting the focus normally switches the field to its editing form of the value. Here that
    // would replace the uncorrected "1-2" with the accepted 7.00, so the text must survive the
    // return.
    host.field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(WaitFor([&host] { return host.field->hasFocus(); }));
    EXPECT_EQ(host.field->text(), "1-2");
}

TEST(ReloadEditorAmountPasted, GroupedTextIsTakenAsItsNumber) {
    Host<TJCurrencyEdit> host;
    // setText bypasses the key filter, so the grouping comma really reaches the field. Typed key
    // by key it would become the decimal point, giving "1.2345".
    host.field->setText(QStringLiteral("1,234.5")); // pasted, not typed
    QTest::keyClick(host.field, Qt::Key_Tab);
    settle();
    EXPECT_EQ(host.field->text(), "1,234.50");
    EXPECT_EQ(host.field->Value().scaled, 12345000);
}

struct ShownCase {
    QLocale::Language language;
    const char* decimalSeparator;
    std::int64_t scaled;
    const char* left;    // while another field has the focus
    const char* editing; // while the user is in it
};

void PrintTo(const ShownCase& c, std::ostream* out) {
    *out << c.scaled << " as " << c.left;
}

class ReloadEditorAmountShown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ReloadEditorAmountShown, GroupsThousandsOnlyWhenNotEditing) {
    const ShownCase& c = GetParam();
    Regional regional(c.language, c.decimalSeparator);
    Host<TJCurrencyEdit> host;
    // The Host starts with the field focused, so the focus is moved away first; otherwise setValue
    // would be checked against the editing form.
    host.next->setFocus();
    ASSERT_TRUE(WaitFor([&host] { return host.next->hasFocus(); }));
    host.field->setValue(Currency{c.scaled});
    EXPECT_EQ(host.field->text(), QString::fromUtf8(c.left));
    QTest::keyClick(host.next, Qt::Key_Backtab);
    ASSERT_TRUE(WaitFor([&host] { return host.field->hasFocus(); }));
    EXPECT_EQ(host.field->text(), QString::fromUtf8(c.editing));
    // Rounds to whole hundredths in scaled units: 45678 + 50 = 45728, which cuts to 45700. Integer
    // division truncates toward zero, so this formula holds only for amounts that are not
    // negative; those have their own test below.
    EXPECT_EQ(host.field->Value().scaled, (c.scaled + 50) / 100 * 100);
}

INSTANTIATE_TEST_SUITE_P(
    Reload, ReloadEditorAmountShown,
    ::testing::Values(ShownCase{QLocale::English, ".", 12345000, "1,234.50", "1234.50"},
                      ShownCase{QLocale::German, ",", 12345000, "1.234,50", "1234,50"},
                      ShownCase{QLocale::English, ".", 1234567899000, "123,456,789.90",
                                "123456789.90"},
                      ShownCase{QLocale::English, ".", 45678, "4.57", "4.57"},
                      ShownCase{QLocale::English, ".", 0, "0.00", "0.00"}));

// -45650 is exactly half way and goes to -45700, while -45649 falls short and goes to -45600. The
// field has no window or focus, so its text takes the grouped form.
TEST(ReloadEditorAmountRounding, NegativeAmountsRoundAwayFromZero) {
    TJCurrencyEdit edit;
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {-45650, -45700}, {-45649, -45600}, {-12345678901234, -12345678901200}, {-40, 0}};
    for (const auto& [given, kept] : cases) {
        edit.setValue(Currency{given});
        EXPECT_EQ(edit.Value().scaled, kept) << given;
    }
    edit.setValue(Currency{-12345678901234});
    EXPECT_EQ(edit.text(), "-1,234,567,890.12");
}

struct IntegerTypedCase {
    const char* typed;
    const char* text;
};

void PrintTo(const IntegerTypedCase& c, std::ostream* out) {
    *out << '"' << c.typed << '"';
}

class ReloadEditorIntegerTyping : public ::testing::TestWithParam<IntegerTypedCase> {};

// The filter looks at characters, not at whether they form a number: a minus is kept wherever it
// is typed, and "5-" is refused only on leaving.
TEST_P(ReloadEditorIntegerTyping, KeepsOnlyDigitsAndMinus) {
    Host<TJIntegerEdit> host;
    host.field->selectAll();
    QTest::keyClicks(host.field, QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(host.field->text(), QString::fromUtf8(GetParam().text));
}

// A dropped character leaves its neighbours joined, so "1.5" becomes 15 and is not cut at the
// point.
INSTANTIATE_TEST_SUITE_P(
    Reload, ReloadEditorIntegerTyping,
    ::testing::Values(IntegerTypedCase{"12a3", "123"}, IntegerTypedCase{"-5", "-5"},
                      IntegerTypedCase{"+5", "5"}, IntegerTypedCase{"1.5", "15"},
                      IntegerTypedCase{"1,5", "15"}, IntegerTypedCase{"1 2e", "12"}));

struct IntegerLeaveCase {
    const char* typed;
    bool accepted;
    std::int32_t value;
    const char* shown;
};

void PrintTo(const IntegerLeaveCase& c, std::ostream* out) {
    *out << '"' << c.typed << '"';
}

class ReloadEditorIntegerLeaving : public ::testing::TestWithParam<IntegerLeaveCase> {};

TEST_P(ReloadEditorIntegerLeaving, AcceptsThirtyTwoBitNumbersAndRefusesTheRest) {
    const IntegerLeaveCase& c = GetParam();
    Host<TJIntegerEdit> host;
    host.field->setValue(7);
    const LeaveResult result = typeAndLeave(host, QString::fromUtf8(c.typed));
    if (c.accepted) {
        EXPECT_EQ(result.refusal, QString());
        EXPECT_EQ(result.shown, QString::fromUtf8(c.shown));
        EXPECT_EQ(host.field->Value(), c.value);
    } else {
        EXPECT_TRUE(result.refusal.contains(QString::fromUtf8(c.typed)));
        EXPECT_TRUE(result.focusBack);
        EXPECT_EQ(result.shown, QString::fromUtf8(c.typed));
        EXPECT_EQ(host.field->Value(), 7);
    }
}

// Both ends of the 32-bit range are accepted and one past the top is refused. The lowest value is
// written as a subtraction because 2147483648 does not fit an int. "007" and "-0" show that
// accepted text is rewritten from the number.
INSTANTIATE_TEST_SUITE_P(
    Reload, ReloadEditorIntegerLeaving,
    ::testing::Values(IntegerLeaveCase{"2147483647", true, 2147483647, "2147483647"},
                      IntegerLeaveCase{"-2147483648", true, -2147483647 - 1, "-2147483648"},
                      IntegerLeaveCase{"007", true, 7, "7"}, IntegerLeaveCase{"-0", true, 0, "0"},
                      IntegerLeaveCase{"", true, 0, "0"},
                      IntegerLeaveCase{"2147483648", false, 0, ""},
                      IntegerLeaveCase{"-", false, 0, ""}, IntegerLeaveCase{"5-", false, 0, ""},
                      IntegerLeaveCase{"--1", false, 0, ""}));

struct ShortYearCase {
    const char* typed;
    int year;
};

void PrintTo(const ShortYearCase& c, std::ostream* out) {
    *out << '"' << c.typed << '"';
}

class ReloadEditorDateShortYear : public ::testing::TestWithParam<ShortYearCase> {};

TEST_P(ReloadEditorDateShortYear, FallsIntoTheCenturyWindow) {
    // Tab leaves the field while Return stays in it, and both must complete a short year. A fresh
    // Host for each key keeps the first result out of the second.
    for (const Qt::Key finish : {Qt::Key_Tab, Qt::Key_Return}) {
        Host<TDateTimePicker> host;
        // No case expects 2023, so a year left untouched fails. Comparing all the parts also shows
        // that typing a year leaves the month, day and time alone.
        host.field->setParts({2023, 5, 6, 7, 8, 9});
        host.field->setSelectedSection(QDateTimeEdit::YearSection);
        QTest::keyClicks(host.field, QString::fromUtf8(GetParam().typed));
        QTest::keyClick(host.field, finish);
        EXPECT_EQ(host.field->Parts(), (DateTimeParts{GetParam().year, 5, 6, 7, 8, 9}))
            << "finished with " << finish;
    }
}

// The cases 40 and 41 pin the edge of the window: 40 becomes 2040, 41 becomes 1941. One digit
// counts as a short year too, while four digits are taken as typed.
INSTANTIATE_TEST_SUITE_P(Reload, ReloadEditorDateShortYear,
                         ::testing::Values(ShortYearCase{"24", 2024}, ShortYearCase{"40", 2040},
                                           ShortYearCase{"41", 1941}, ShortYearCase{"99", 1999},
                                           ShortYearCase{"00", 2000}, ShortYearCase{"7", 2007},
                                           ShortYearCase{"1850", 1850}));

// The process's local time zone for one test.
class LocalZone {
public:
    // qgetenv returns an empty array both for an unset and for an empty variable, so had_ records
    // which it was.
    explicit LocalZone(const char* zone)
        : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        // The C library keeps the zone it last read, so it must be told to read the variable again
        // after each change.
        tzset();
    }
    ~LocalZone() {
        if (had_) {
            qputenv("TZ", old_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray old_;
    bool had_;
};

// The zone is set before the picker exists, so the picker works in it from the start. The cases
// run from year 1, well before QDateTimeEdit's default minimum in 1752, to the last second of
// 9999.
TEST(ReloadEditorDatePicker, ShowsDateAndTimeToTheSecondOnA24HourClock) {
    LocalZone berlin("Europe/Berlin"); // skips 02:00 to 03:00 on 2024-03-31
    TDateTimePicker picker;
    EXPECT_TRUE(picker.calendarPopup());
    const std::pair<DateTimeParts, const char*> cases[] = {
        {{2024, 3, 5, 17, 7, 9}, "2024-03-05 17:07:09"},
        {kZeroDate, "1899-12-30 00:00:00"},
        {{1, 1, 1, 0, 0, 0}, "0001-01-01 00:00:00"},
        {{9999, 12, 31, 23, 59, 59}, "9999-12-31 23:59:59"},
        // A wall-clock time that daylight saving skips stays as given.
        {{2024, 3, 31, 2, 30, 0}, "2024-03-31 02:30:00"},
    };
    // Each value makes the round trip through the same picker, so neither the display nor the
    // parts read back may depend on the value set before.
    for (const auto& [parts, text] : cases) {
        picker.setParts(parts);
        EXPECT_EQ(picker.text(), text);
        EXPECT_EQ(picker.Parts(), parts) << text;
    }
}

} // namespace
} // namespace cartwell::test

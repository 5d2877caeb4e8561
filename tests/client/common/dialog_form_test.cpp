/*
 * Builds four dialogs at a 16 point font and measures whether they grew enough. For each case the
 * font is swapped first, then the dialog is made, shown and waited for, because sizes are read
 * from the exposed window. The dialog's minimum is compared with its designed size, then its named
 * child controls are walked to see that they lie inside it and have the room they ask for. The
 * previous font comes back when the test body ends.
 */
#include "client/common/resources.h"
#include "client/gui_test_support.h"
#include "client/reloads/reload_add_edit_delete.h"
#include "client/services/users_login.h"
#include "client/users/user_add_edit_delete.h"
#include "client/users/users_change_password.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

// The dialogs built on the shared form and button row, at a font far larger than the one their
// sizes were designed for.

namespace cartwell::test {
namespace {

// The application font for one test.
class ApplicationFont {
public:
    explicit ApplicationFont(int pointSize) : old_(QApplication::font()) {
        QFont font = old_;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
    }
    ~ApplicationFont() { QApplication::setFont(old_); }

private:
    QFont old_;
};

struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
    // The least size the dialog may have; the test accepts growth in either direction from here.
    QSize designed;
};

// Our own controls carry names; the parts Qt builds inside them are named qt_... or not at all.
bool isOwnControl(const QWidget* widget) {
    const QString name = widget->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// A label, button or date shows its whole text only at its size hint or more.
bool needsWholeHint(QWidget* widget) {
    return qobject_cast<QLabel*>(widget) != nullptr ||
           qobject_cast<QAbstractButton*>(widget) != nullptr ||
           qobject_cast<QDateTimeEdit*>(widget) != nullptr;
}

class DialogAtLargeFontTest : public ::testing::TestWithParam<DialogCase> {
protected:
    void SetUp() override {
        // Resources is global and outlives the test, so the first case creates it and later ones
        // reuse it.
        if (!Resources) {
            Resources = std::make_unique<TResources>();
        }
    }
};

TEST_P(DialogAtLargeFontTest, GrowsSoThatNoLabelButtonOrFieldIsCut) {
    const DialogCase& c = GetParam();
    // Declared before the dialog, so the dialog is built under this font and destroyed before the
    // old font returns.
    ApplicationFont large(16);
    std::unique_ptr<QDialog> dialog = c.make();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));

    EXPECT_GE(dialog->minimumWidth(), c.designed.width());
    EXPECT_GE(dialog->minimumHeight(), c.designed.height());
    // Together with the two checks above, this demands growth in at least one direction: for
    // Login, 392 x 200 would pass and 392 x 167 would fail.
    EXPECT_NE(dialog->minimumSize(), c.designed) << "16 pt should need more room";
    EXPECT_EQ(dialog->size(), dialog->minimumSize());
    int checked = 0;
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(dialog.get()) || !isOwnControl(widget)) {
            continue;
        }
        const std::string name = widget->objectName().toStdString();
        // A control may sit in a nested container, so its corner is mapped to the dialog's
        // coordinates before the comparison.
        const QRect inDialog(widget->mapTo(dialog.get(), QPoint(0, 0)), widget->size());
        EXPECT_TRUE(dialog->rect().contains(inDialog)) << name << " reaches outside the dialog";
        const QSize needed =
            needsWholeHint(widget) ? widget->sizeHint() : widget->minimumSizeHint();
        // Edits and combo boxes need just their minimum hint, since their text can scroll or be
        // cut. Other named widgets, such as containers, are checked for position alone and are not
        // counted.
        if (needsWholeHint(widget) || qobject_cast<QLineEdit*>(widget) != nullptr ||
            qobject_cast<QComboBox*>(widget) != nullptr) {
            ++checked;
            EXPECT_GE(widget->width(), needed.width()) << name;
            EXPECT_GE(widget->height(), needed.height()) << name;
        }
    }
    // Without a least count, a dialog whose controls had lost their names would pass with nothing
    // measured.
    EXPECT_GE(checked, 6) << "the dialog's controls were not found";
    dialog->close();
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogAtLargeFontTest,
    ::testing::Values(
        DialogCase{"Login", [] { return std::make_unique<TUsers_Login>(); }, QSize(392, 167)},
        DialogCase{"ReloadEditor", [] { return std::make_unique<TReload_AddEditDelete>(); },
                   QSize(745, 579)},
        DialogCase{"UserEditor", [] { return std::make_unique<TUser_AddEditDelete>(); },
                   QSize(420, 470)},
        DialogCase{"ChangePassword", [] { return std::make_unique<TUsers_ChangePassword>(); },
                   QSize(330, 160)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace cartwell::test

/*
 * Lets the signed-in user choose a new password and sends its hash to the server. Execute runs the
 * dialog, and the OK button leads to accept, which closes it only when both entries match. Execute
 * then hashes the entry and passes it to UserSvc. Cancelling returns before any hash is made.
 * CurrentUser and UserSvc must both be set before Execute is called, as they are used without a
 * test.
 */
#include "client/users/users_change_password.h"

#include "client/common/dialog_form.h"
#include "client/common/error_boundary.h"
#include "client/common/messages.h"
#include "client/common/record_editor.h"
#include "core/connection.h"
#include "core/password_hash.h"

#include <QFormLayout>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>

namespace cartwell {

namespace {

constexpr QSize kClientSize(330, 160);
constexpr int kButtonPanelHeight = 52;
constexpr QSize kButtonSize(100, 36);
constexpr int kFieldWidth = 160;

// Password mode changes only what is drawn; text() still returns what was typed, which accept and
// Execute depend on.
QLineEdit* newPasswordEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
    return edit;
}

} // namespace

ModalResult TUsers_ChangePassword::Execute(QWidget* parent) {
    // The dialog is a local that outlives ExecModal, so its edit can still be read after the
    // window has closed.
    TUsers_ChangePassword dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Change Password"));
    dialog.btn_Ok->setText(QStringLiteral("Change"));
    ModalResult result = ExecModal(dialog);
    if (result != ModalResult::Ok) {
        return result;
    }
    // The record in memory keeps its old hash until the next sign-in.
    const RawUtf8 hash = PasswordHash(CurrentUser->UserName, ToUtf8(dialog.edt_PassNew->text()));
    // The hash was made from the user name together with the password, so it belongs to this
    // account's name as it stands now.
    if (UserSvc->ChangePassword(CurrentUser->ID, hash)) {
        TMessages::Information(parent, QStringLiteral("Password updated successfully"));
    } else {
        TMessages::Information(parent, QStringLiteral("Error updating password"));
        // The window is already closed by now, so a refusal offers no second try here; Abort lets
        // the caller tell it from a cancel.
        result = ModalResult::Abort;
    }
    return result;
}

TUsers_ChangePassword::TUsers_ChangePassword(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Users_ChangePassword"));
    auto* body = new QFrame(this);
    body->setObjectName(QStringLiteral("Panel1"));
    edt_PassNew = newPasswordEdit(body, "edt_PassNew");
    edt_PassConfirm = newPasswordEdit(body, "edt_PassConfirm");
    const FieldRow column[] = {
        {edt_PassNew, QStringLiteral("New Password")},
        {edt_PassConfirm, QStringLiteral("Confirm Password")},
    };
    QFormLayout* rows = MakeDialogForm(8, 12);
    rows->setContentsMargins(20, 20, 20, 12);
    AddFieldRows(*rows, column, kFieldWidth);
    body->setLayout(rows);

    // Enter changes, Escape cancels: nothing here needs either key for itself.
    const ButtonPanel made =
        MakeButtonPanel(this, "ButtonPanel1", kButtonPanelHeight, kButtonSize, OkKey::Enter);
    // Kept as members because Execute relabels the OK button after construction, and the tab order
    // and connections below need both.
    btn_Ok = made.buttons.btn_Ok;
    btn_Cancel = made.buttons.btn_Cancel;
    StackEditorPanels(*this, body, made.panel);
    ChainTabOrder({edt_PassNew, edt_PassConfirm, btn_Ok, btn_Cancel});
    connect(btn_Ok, &QPushButton::clicked, this,
            Guarded(this, &TUsers_ChangePassword::btn_OKClick));
    connect(btn_Cancel, &QPushButton::clicked, this,
            Guarded(this, &TUsers_ChangePassword::btn_CancelClick));
    OpenAtDesignedSize(*this, kClientSize);
    // Typing starts in the first box, the same one accept returns to after a mismatch.
    edt_PassNew->setFocus(Qt::OtherFocusReason);
}

void TUsers_ChangePassword::btn_OKClick() {
    // Goes through accept rather than ending the dialog directly, so the button cannot bypass the
    // comparison.
    accept();
}

// Exact comparison: entries that differ only in letter case differ. Both are cleared, as
// neither shows which one was mistyped.
void TUsers_ChangePassword::accept() {
    if (edt_PassNew->text() != edt_PassConfirm->text()) {
        TMessages::Information(
            this, QStringLiteral("The new password and its confirmation differ. Please type "
                                 "the same password in both boxes."));
        edt_PassNew->clear();
        edt_PassConfirm->clear();
        edt_PassNew->setFocus(Qt::OtherFocusReason);
        // Returning without EndModal keeps the dialog open, and Execute goes on waiting inside
        // ExecModal.
        return;
    }
    EndModal(*this, ModalResult::Ok);
}

void TUsers_ChangePassword::btn_CancelClick() {
    // Execute hands this result straight back, without a message or a call to the server.
    EndModal(*this, ModalResult::Cancel);
}

// Escape and the close box cancel.
void TUsers_ChangePassword::reject() {
    EndModal(*this, ModalResult::Cancel);
}

} // namespace cartwell

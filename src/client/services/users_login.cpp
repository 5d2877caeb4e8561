/*
 * Draws and runs the sign-in dialog. Execute builds it, and construction already runs the update
 * sequence when an update server is configured; if UpdateStarted is set after that, the dialog is
 * dropped unshown with Abort. Otherwise the last user's name is filled in and the modal loop runs
 * until a button, Escape or the close box ends it. OK hands the name and password to the session
 * module and turns its answer into a modal result.
 */
#include "client/services/users_login.h"

#include "client/common/client_globals.h"
#include "client/common/dialog_form.h"
#include "client/common/error_boundary.h"
#include "client/common/first_paint_stamp.h"
#include "client/common/messages.h"
#include "client/common/resources.h"
#include "client/services/session_module.h"
#include "core/web_update.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

namespace cartwell {

namespace {

// The height is the picture's 128 plus the margins of 16 above and 23 below it: 167. The width
// leaves 392 - 16 - 128 - 16 - 30 = 202 for the fields and buttons. Change these together with
// CreateControls.
constexpr QSize kClientSize(392, 167);
constexpr QSize kButtonSize(90, 30);

} // namespace

ModalResult TUsers_Login::Execute(QWidget* parent) {
    TUsers_Login dialog(parent);
    // Read after construction, because the constructor is what runs the update sequence.
    if (UpdateStarted) {
        return ModalResult::Abort;
    }
    dialog.FVersion = GetAppVersion();
    dialog.setWindowTitle(QStringLiteral("Cartwell Login v") +
                          QString::fromStdString(VersionToText(dialog.FVersion, false)));
    // Without a Config the name stays empty, and FormShow then leaves the focus where it is.
    if (Config) {
        dialog.edt_UserName->setText(QString::fromStdString(Config->LastUser));
    }
    return ExecModal(dialog);
}

TUsers_Login::TUsers_Login(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Users_Login"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    CreateControls();

    connect(btn_Ok, &QPushButton::clicked, this, Guarded(this, &TUsers_Login::btn_OkClick));
    connect(btn_Cancel, &QPushButton::clicked, this, Guarded(this, &TUsers_Login::btn_CancelClick));
    FormCreate();
}

// The picture on the left; beside it the two rows and, under them, the button row.
void TUsers_Login::CreateControls() {
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(16, 16, 30, 23);
    columns->setSpacing(16);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(128, 128);
    Image1->setPixmap(Resources->il_MultiSize(MultiSizeImage::Key).pixmap(128, 128));
    columns->addWidget(Image1, 0, Qt::AlignTop);

    edt_UserName = new QLineEdit(this);
    edt_UserName->setObjectName(QStringLiteral("edt_UserName"));
    edt_UserName->setMinimumWidth(112);
    edt_Password = new QLineEdit(this);
    edt_Password->setObjectName(QStringLiteral("edt_Password"));
    edt_Password->setMinimumWidth(112);
    edt_Password->setEchoMode(QLineEdit::Password);
    edt_Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"

    QFormLayout* rows = MakeDialogForm(8, 13);
    Label1 = AddFormRow(*rows, QStringLiteral("User Name"), edt_UserName, QStringLiteral("Label1"));
    Label2 = AddFormRow(*rows, QStringLiteral("Password"), edt_Password, QStringLiteral("Label2"));

    const DialogButtons buttons = MakeDialogButtons(this, kButtonSize, OkKey::Enter);
    btn_Ok = buttons.btn_Ok;
    btn_Cancel = buttons.btn_Cancel;

    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    right->addSpacing(16);
    right->addLayout(rows);
    // The stretch takes the spare height, so the rows stay at the top and the buttons at the
    // bottom, with at least the fixed 16 between them.
    right->addStretch(1);
    right->addSpacing(16);
    right->addWidget(buttons.row);
    columns->addLayout(right, 1);

    // Each call puts its second widget right behind its first, so the pairs have to run in chain
    // order.
    setTabOrder(edt_UserName, edt_Password);
    setTabOrder(edt_Password, btn_Ok);
    setTabOrder(btn_Ok, btn_Cancel);
    OpenAtDesignedSize(*this, kClientSize);
    // Nothing in it could use more room, so it keeps the size that fits its font.
    setFixedSize(size());
}

// A build without an update server does not need the session module before the login is drawn.
void TUsers_Login::FormCreate() {
    if (!UpdateServer().baseUrl.empty()) {
        SessionModule().RunUpdateSequence();
    }
}

void TUsers_Login::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TUsers_Login::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (!FPainted) {
        // Set before the call is queued, so later repaints do not write a second stamp.
        FPainted = true;
        // Queued: by then the controls are drawn too and the window flushed.
        QMetaObject::invokeMethod(this, &WriteFirstPaintStamp, Qt::QueuedConnection);
    }
}

void TUsers_Login::FormShow() {
    // With the name already filled in, only the password is left to type.
    if (!edt_UserName->text().isEmpty()) {
        edt_Password->setFocus();
    }
}

// Escape and the close box cancel.
void TUsers_Login::reject() {
    // The base reject() is not called, so these ways out end with the same result as the Cancel
    // button.
    EndModal(*this, ModalResult::Cancel);
}

void TUsers_Login::btn_CancelClick() {
    EndModal(*this, ModalResult::Cancel);
}

void TUsers_Login::btn_OkClick() {
    // Loads the module now if nothing has needed it yet, so the first OK may wait for that.
    TSessionModule& session = SessionModule();
    const std::string userName = edt_UserName->text().toStdString();
    const std::string password = edt_Password->text().toStdString();
    switch (session.SignIn(userName, password, VersionToText(FVersion, true))) {
    case SignInResult::NotConnected:
        // The failure has been shown already; the dialog stays open so the user can try again.
        return;
    case SignInResult::Rejected:
        TMessages::Information(this, QStringLiteral("Invalid Username or Password"));
        // A rejected user is still connected, so the connection is closed before the dialog ends.
        session.DisconnectFromServer();
        EndModal(*this, ModalResult::Abort);
        return;
    case SignInResult::NotRecorded:
        EndModal(*this, ModalResult::Abort);
        return;
    case SignInResult::SignedIn:
        EndModal(*this, ModalResult::Ok);
        return;
    }
}

} // namespace cartwell

#include "client/services/users_login.h"

#include "client/common/client_globals.h"
#include "client/common/error_boundary.h"
#include "client/common/messages.h"
#include "client/common/resources.h"
#include "core/connection.h"
#include "core/password_hash.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace cartwell {

namespace {

// A label whose right edge stays where the layout puts it, whatever the font makes its width.
void placeLabel(QLabel* label, int x, int y, int width, int height) {
    const int textWidth = std::max(width, label->sizeHint().width());
    label->setGeometry(x + width - textWidth, y, textWidth, height);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

} // namespace

int TUsers_Login::Execute() {
    TUsers_Login dialog;
    if (UpdateStarted) {
        return 3;
    }
    dialog.FVersion = GetAppVersion();
    dialog.setWindowTitle(QStringLiteral("Cartwell Login v") +
                          QString::fromStdString(VersionToText(dialog.FVersion, false)));
    if (Config) {
        dialog.edt_UserName->setText(QString::fromStdString(Config->LastUser));
    }
    return dialog.exec();
}

TUsers_Login::TUsers_Login(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Users_Login"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(392, 167);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(16, 16, 128, 128);
    Image1->setPixmap(Resources->il_MultiSize(MultiSizeImage::Key).pixmap(128, 128));

    Label1 = new QLabel(QStringLiteral("User Name"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    edt_UserName = new QLineEdit(this);
    edt_UserName->setObjectName(QStringLiteral("edt_UserName"));
    edt_UserName->setGeometry(250, 32, 112, 23);
    Label1->setBuddy(edt_UserName);
    placeLabel(Label1, 184, 35, 58, 19);

    Label2 = new QLabel(QStringLiteral("Password"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    edt_Password = new QLineEdit(this);
    edt_Password->setObjectName(QStringLiteral("edt_Password"));
    edt_Password->setGeometry(251, 68, 111, 23);
    edt_Password->setEchoMode(QLineEdit::Password);
    edt_Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
    Label2->setBuddy(edt_Password);
    placeLabel(Label2, 192, 70, 50, 19);

    btn_Ok =
        new QPushButton(Resources->il_MultiSize(MultiSizeImage::Ok), QStringLiteral("Ok"), this);
    btn_Ok->setObjectName(QStringLiteral("btn_Ok"));
    btn_Ok->setGeometry(160, 114, 90, 30);
    btn_Ok->setIconSize(QSize(24, 24));
    btn_Ok->setDefault(true);
    btn_Cancel = new QPushButton(Resources->il_MultiSize(MultiSizeImage::Cancel),
                                 QStringLiteral("Cancel"), this);
    btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));
    btn_Cancel->setGeometry(272, 114, 90, 30);
    btn_Cancel->setIconSize(QSize(24, 24));
    btn_Cancel->setAutoDefault(false);

    setTabOrder(edt_UserName, edt_Password);
    setTabOrder(edt_Password, btn_Ok);
    setTabOrder(btn_Ok, btn_Cancel);

    connect(btn_Ok, &QPushButton::clicked, this, Guarded(this, &TUsers_Login::btn_OkClick));
    connect(btn_Cancel, &QPushButton::clicked, this, Guarded(this, &TUsers_Login::btn_CancelClick));
    FormCreate();
}

void TUsers_Login::FormCreate() {
    // The update check runs here once the client can update itself.
}

void TUsers_Login::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TUsers_Login::FormShow() {
    if (!edt_UserName->text().isEmpty()) {
        edt_Password->setFocus();
    }
}

// Escape and the close box cancel with result 2.
void TUsers_Login::reject() {
    done(2);
}

void TUsers_Login::btn_CancelClick() {
    done(2);
}

void TUsers_Login::btn_OkClick() {
    const std::string userName = edt_UserName->text().toStdString();
    const std::string hash = PasswordHash(userName, edt_Password->text().toStdString());
    if (!ConnectToServer()) {
        return;
    }
    if (!UserSvc->GetUser(userName, hash, *CurrentUser)) {
        TMessages::Information(this, QStringLiteral("Invalid Username or Password"));
        DisconnectFromServer();
        done(3);
        return;
    }
    if (Config) {
        Config->LastUser = CurrentUser->UserName;
    }
    TOrmUserLogs entry;
    entry.UserName = CurrentUser->UserName;
    entry.Name = CurrentUser->Name;
    entry.Surname = CurrentUser->Surname;
    entry.ClientVer = VersionToText(FVersion, true);
    done(UserLogsSvc->CreateEntry(entry) > 0 ? 1 : 3);
}

} // namespace cartwell

#include "client/users/user_add_edit_delete.h"

#include "client/common/client_globals.h"
#include "client/common/dialog_form.h"
#include "client/common/messages.h"
#include "client/common/record_editor.h"
#include "core/connection.h"
#include "core/password_hash.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>

namespace cartwell {

namespace {

constexpr QSize kClientSize(420, 470);
constexpr int kFieldWidth = 250;
constexpr QSize kNotesSize(kFieldWidth, 96);

// Without it every new account would start with the empty password.
const RawUtf8* initialUserPassword() {
    if (!Config || Config->InitialUserPassword.empty()) {
        return nullptr;
    }
    return &Config->InitialUserPassword;
}

void sayNoInitialPassword(QWidget* parent) {
    TMessages::Information(
        parent, QStringLiteral("New users cannot be added: the setting InitialUserPassword is "
                               "empty. Set it in the client's Config.json, then try again."));
}

QLineEdit* newEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// The list's position follows the shown role, so the arrow keys step on from it; a role outside
// the list is shown as stored.
void showRole(QComboBox& combo, const QString& role) {
    combo.setCurrentIndex(combo.findText(role));
    combo.setEditText(role);
}

// Fusion draws the box's edge a little darker than the window colour: on a dark window it
// vanishes. A light window colour for the box alone gives it a visible edge.
void showBoxEdge(QCheckBox& box) {
    QPalette colours = box.palette();
    if (colours.color(QPalette::Window).lightness() < 128) {
        colours.setColor(QPalette::Window, colours.color(QPalette::WindowText).darker(120));
        box.setPalette(colours);
    }
}

} // namespace

ModalResult TUser_AddEditDelete::ExecuteAdd(QWidget* parent, TOrmUser& aUser) {
    if (initialUserPassword() == nullptr) {
        sayNoInitialPassword(parent);
        return ModalResult::Cancel;
    }
    TUser_AddEditDelete dialog(parent);
    dialog.setMode(Mode::Add, QStringLiteral("New User"));
    dialog.FUser = &aUser;
    return ExecModal(dialog);
}

ModalResult TUser_AddEditDelete::ExecuteEdit(QWidget* parent, TOrmUser& aUser) {
    TRestoreUnlessSaved restore(aUser);
    TUser_AddEditDelete dialog(parent);
    dialog.setMode(Mode::Edit, QStringLiteral("Edit User (%1)").arg(aUser.ID));
    dialog.lbl_InitialPassword->hide();
    dialog.FUser = &aUser;
    dialog.LoadRecord();
    return restore.keepIf(ExecModal(dialog));
}

ModalResult TUser_AddEditDelete::ExecuteDelete(QWidget* parent, const TOrmUser& aUser) {
    return ConfirmAndDelete(
        parent, QStringLiteral("Delete User"),
        QStringLiteral("Delete User - %1 %2").arg(ToQString(aUser.Name), ToQString(aUser.Surname)),
        [&aUser] { return UserSvc->DeleteUser(aUser.ID); }, QStringLiteral("Error Deleting User"));
}

TUser_AddEditDelete::TUser_AddEditDelete(QWidget* parent) : TRecordEditor(parent) {
    setObjectName(QStringLiteral("User_AddEditDelete"));
    buildFields();
    finishLayout(kClientSize, cbx_IsActive);
    edt_UserName->setFocus(Qt::OtherFocusReason);
}

// Label/field rows with the notes among them, the Active box under the labels, and for a new
// account the word on its password.
void TUser_AddEditDelete::buildFields() {
    edt_UserName = newEdit(Panel1, "edt_UserName");
    edt_Name = newEdit(Panel1, "edt_Name");
    edt_Surname = newEdit(Panel1, "edt_Surname");
    edt_Email = newEdit(Panel1, "edt_Email");
    cb_Role = MakeEditableCombo(Panel1, "cb_Role");
    cb_Role->addItems(
        {QStringLiteral("Administrator"), QStringLiteral("User"), QStringLiteral("Reader")});
    showRole(*cb_Role, QStringLiteral("User"));
    mmo_Notes = MakeNotesMemo(Panel1, kNotesSize);

    const FieldRow column[] = {
        {edt_UserName, QStringLiteral("User Name")}, {edt_Name, QStringLiteral("Name")},
        {edt_Surname, QStringLiteral("Surname")},    {edt_Email, QStringLiteral("Email")},
        {cb_Role, QStringLiteral("Role")},           {mmo_Notes, QStringLiteral("Notes")},
    };
    QFormLayout* rows = MakeDialogForm(8, 10);
    rows->setContentsMargins(20, 20, 20, 12);
    AddFieldRows(*rows, column, kFieldWidth);
    rows->itemAt(rows->rowCount() - 1, QFormLayout::LabelRole)
        ->setAlignment(Qt::AlignRight | Qt::AlignTop);

    cbx_IsActive = new QCheckBox(QStringLiteral("Active"), Panel1);
    cbx_IsActive->setObjectName(QStringLiteral("cbx_IsActive"));
    cbx_IsActive->setLayoutDirection(Qt::RightToLeft); // the box on the right of its text
    cbx_IsActive->setChecked(true);
    showBoxEdge(*cbx_IsActive);
    rows->addRow(cbx_IsActive, static_cast<QWidget*>(nullptr));
    // Under the labels' right edge; absolute, as the box's own direction is right to left.
    rows->itemAt(rows->rowCount() - 1, QFormLayout::LabelRole)
        ->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);

    // Two lines of its own rather than word wrap: the dialog then grows with the font to show
    // them whole.
    lbl_InitialPassword =
        new QLabel(QStringLiteral("The new account starts with the initial password\n"
                                  "from the settings (InitialUserPassword)."),
                   Panel1);
    lbl_InitialPassword->setObjectName(QStringLiteral("lbl_InitialPassword"));
    rows->addRow(lbl_InitialPassword);
    Panel1->setLayout(rows);

    ChainTabOrder(column);
    setTabOrder(mmo_Notes, cbx_IsActive);
}

// The one-line edits and the field each one maps to.
std::array<TUser_AddEditDelete::TextField, 4> TUser_AddEditDelete::textFields() const {
    return {{{edt_UserName, &TOrmUser::UserName},
             {edt_Name, &TOrmUser::Name},
             {edt_Surname, &TOrmUser::Surname},
             {edt_Email, &TOrmUser::Email}}};
}

// The password is never shown.
void TUser_AddEditDelete::LoadRecord() {
    const TOrmUser& user = *FUser;
    for (const auto& [edit, field] : textFields()) {
        edit->setText(ToQString(user.*field));
    }
    showRole(*cb_Role, ToQString(user.Role));
    mmo_Notes->setPlainText(ToQString(user.Notes));
    cbx_IsActive->setChecked(user.IsActive);
}

void TUser_AddEditDelete::writeControls(TOrmUser& user) const {
    for (const auto& [edit, field] : textFields()) {
        user.*field = ToUtf8(edit->text());
    }
    user.Role = ToUtf8(cb_Role->currentText());
    user.Notes = NotesFromMemo(*mmo_Notes, user.Notes, LineBreak::CrLf);
    user.IsActive = cbx_IsActive->isChecked();
}

bool TUser_AddEditDelete::AddRecord() {
    const RawUtf8* initialPassword = initialUserPassword();
    if (initialPassword == nullptr) {
        sayNoInitialPassword(this);
        return false;
    }
    TOrmUser& user = *FUser;
    writeControls(user);
    user.UserPass = PasswordHash(user.UserName, *initialPassword);
    user.CreatedBy = CurrentUser->UserName;
    user.EditedBy = CurrentUser->UserName;
    return TookChange(this, UserSvc->CreateUser(user) > 0, QStringLiteral("Error adding record"));
}

// CreatedBy, CreatedOn and UserPass keep what the record came with: a changed user name keeps
// the hash made with the old one.
bool TUser_AddEditDelete::UpdateRecord() {
    writeControls(*FUser);
    FUser->EditedBy = CurrentUser->UserName;
    return TookChange(this, UserSvc->UpdateUser(*FUser), QStringLiteral("Error updating record"));
}

// Name, surname, e-mail and role may be empty.
bool TUser_AddEditDelete::CheckFields() {
    if (edt_UserName->text().isEmpty()) {
        TMessages::Information(this, QStringLiteral("Please enter a User Name."));
        edt_UserName->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

} // namespace cartwell

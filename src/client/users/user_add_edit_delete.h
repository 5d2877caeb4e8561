#pragma once

#include "client/common/modal_result.h"
#include "client/common/record_editor.h"
#include "core/orm_user.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace cartwell {

// The user editor: adds an account, edits one in place, or confirms and deletes one. Each entry
// point returns Ok when the server took the change, Cancel otherwise; the list refreshes only on
// Ok. The dialogs open over `parent`, the caller's window.
class TUser_AddEditDelete final : public TRecordEditor {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUser_AddEditDelete)

public:
    // Fills aUser and, once created, gives it back as the server stored it. Refused without an
    // initial password in the settings: the account would have the empty password.
    static ModalResult ExecuteAdd(QWidget* parent, TOrmUser& aUser);
    // When the dialog ends without saving, aUser holds again what it held before.
    static ModalResult ExecuteEdit(QWidget* parent, TOrmUser& aUser);
    static ModalResult ExecuteDelete(QWidget* parent, const TOrmUser& aUser);

    explicit TUser_AddEditDelete(QWidget* parent = nullptr);
    ~TUser_AddEditDelete() override = default;

private:
    bool CheckFields() override;
    bool AddRecord() override;
    bool UpdateRecord() override;

    struct TextField {
        QLineEdit* edit;
        RawUtf8 TOrmUser::*field;
    };
    std::array<TextField, 4> textFields() const;

    void buildFields();
    void LoadRecord();
    void writeControls(TOrmUser& user) const;

    TOrmUser* FUser = nullptr;

    QLabel* lbl_InitialPassword;
    QLineEdit* edt_UserName;
    QLineEdit* edt_Name;
    QLineEdit* edt_Surname;
    QLineEdit* edt_Email;
    QComboBox* cb_Role;
    QPlainTextEdit* mmo_Notes;
    QCheckBox* cbx_IsActive;
};

} // namespace cartwell

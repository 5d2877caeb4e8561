#pragma once

#include "client/common/modal_result.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace cartwell {

// The signed-in user's own password change: asks for the new password twice, then sends its
// hash. Opens over `parent`, the caller's window. Ok when the server took the new password,
// Abort when it refused, Cancel when the user cancelled.
class TUsers_ChangePassword final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUsers_ChangePassword)

public:
    static ModalResult Execute(QWidget* parent);

    explicit TUsers_ChangePassword(QWidget* parent = nullptr);
    ~TUsers_ChangePassword() override = default;

    // Closes only when both entries are the same; otherwise says so and waits for another try.
    void accept() override;

protected:
    void reject() override;

private:
    void btn_OKClick();
    void btn_CancelClick();

    QLineEdit* edt_PassNew;
    QLineEdit* edt_PassConfirm;
    QPushButton* btn_Ok;
    QPushButton* btn_Cancel;
};

} // namespace cartwell

#pragma once

#include "client/common/modal_result.h"

#include <QDialog>

namespace cartwell {

// The signed-in user's own password change: asks for the new password twice, then sends its
// hash. Opens over `parent`, the caller's window.
class TUsers_ChangePassword final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUsers_ChangePassword)

public:
    static ModalResult Execute(QWidget* parent);

    explicit TUsers_ChangePassword(QWidget* parent = nullptr);
    ~TUsers_ChangePassword() override = default;
};

} // namespace cartwell

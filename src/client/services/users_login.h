#pragma once

#include "client/common/modal_result.h"
#include "core/version_info.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cartwell {

// The sign-in dialog start-up shows before anything else. Results: Ok signed in, Cancel
// cancelled, Abort rejected, not recorded, or an update was started.
class TUsers_Login final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUsers_Login)

public:
    static ModalResult Execute(QWidget* parent = nullptr);

    explicit TUsers_Login(QWidget* parent = nullptr);
    ~TUsers_Login() override = default;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

private:
    void FormCreate();
    void FormShow();
    void btn_OkClick();
    void btn_CancelClick();
    void CreateControls();

    TVersRec FVersion;
    QLabel* Image1;
    QLabel* Label1;
    QLineEdit* edt_UserName;
    QLabel* Label2;
    QLineEdit* edt_Password;
    QPushButton* btn_Ok;
    QPushButton* btn_Cancel;
    bool FPainted = false;
};

} // namespace cartwell

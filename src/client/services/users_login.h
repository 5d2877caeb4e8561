#pragma once

#include "core/version_info.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cartwell {

// The sign-in dialog start-up shows before anything else. Results: 1 signed in, 2 cancelled,
// 3 rejected, not recorded, or an update was started.
class TUsers_Login : public QDialog {
    Q_OBJECT

public:
    static int Execute();

    explicit TUsers_Login(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void FormCreate();
    void FormShow();
    void btn_OkClick();
    void btn_CancelClick();

    TVersRec FVersion;
    QLabel* Image1;
    QLabel* Label1;
    QLineEdit* edt_UserName;
    QLabel* Label2;
    QLineEdit* edt_Password;
    QPushButton* btn_Ok;
    QPushButton* btn_Cancel;
};

} // namespace cartwell

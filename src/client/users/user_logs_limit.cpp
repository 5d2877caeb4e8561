/*
 * Asks for a list limit in a small modal dialog built around one spin box. Execute seeds the box
 * with the caller's value, runs the dialog and writes the number back on Ok alone. The box's range
 * and the clamp in the constructor keep the result between kMinLimit and kMaxLimit.
 */
#include "client/users/user_logs_limit.h"

#include "client/common/dialog_form.h"
#include "client/common/error_boundary.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace cartwell {

namespace {

constexpr QSize kClientSize(260, 90);
constexpr QSize kButtonSize(75, 25);

} // namespace

ModalResult TUserLogs_SetLimit::Execute(QWidget* parent, std::int64_t& aLimit) {
    TUserLogs_SetLimit dialog(parent, aLimit);
    const ModalResult result = ExecModal(dialog);
    if (result == ModalResult::Ok) {
        aLimit = dialog.Limit();
    }
    return result;
}

TUserLogs_SetLimit::TUserLogs_SetLimit(QWidget* parent, std::int64_t aLimit) : QDialog(parent) {
    setObjectName(QStringLiteral("UserLogs_SetLimit"));
    setWindowTitle(QStringLiteral("Set List Limit"));
    auto* column = new QVBoxLayout(this);
    QFormLayout* rows = MakeDialogForm(8, 8);
    edt_Limit = new QSpinBox(this);
    edt_Limit->setObjectName(QStringLiteral("edt_Limit"));
    // The range has to come before setValue: a new QSpinBox stops at 99, so a limit of 500 would
    // be cut to that.
    edt_Limit->setRange(static_cast<int>(kMinLimit), static_cast<int>(kMaxLimit));
    edt_Limit->setGroupSeparatorShown(true);
    // Clamped while still 64 bits wide, so the narrowing to int cannot change the number: 0 shows
    // as 1, 250000 as 100000.
    edt_Limit->setValue(static_cast<int>(std::clamp(aLimit, kMinLimit, kMaxLimit)));
    edt_Limit->selectAll();
    AddFormRow(*rows, QStringLiteral("&Limit"), edt_Limit, QStringLiteral("lbl_Limit"));
    column->addLayout(rows);
    const DialogButtons buttons = MakeDialogButtons(this, kButtonSize, OkKey::Enter);
    column->addWidget(buttons.row);
    connect(buttons.btn_Ok, &QPushButton::clicked, this,
            Guarded([this](bool) { EndModal(*this, ModalResult::Ok); }));
    connect(buttons.btn_Cancel, &QPushButton::clicked, this,
            Guarded([this](bool) { EndModal(*this, ModalResult::Cancel); }));
    OpenAtDesignedSize(*this, kClientSize);
}

std::int64_t TUserLogs_SetLimit::Limit() const {
    return edt_Limit->value();
}

} // namespace cartwell

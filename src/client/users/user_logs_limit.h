#pragma once

#include "client/common/modal_result.h"

#include <cstdint>

#include <QDialog>

class QSpinBox;

namespace cartwell {

// Asks how many sign-ins the login log lists, 1 to 100,000.
class TUserLogs_SetLimit final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUserLogs_SetLimit)

public:
    static constexpr std::int64_t kMinLimit = 1;
    static constexpr std::int64_t kMaxLimit = 100000;

    // Ok with the new limit in aLimit; Cancel leaves it.
    static ModalResult Execute(QWidget* parent, std::int64_t& aLimit);

    TUserLogs_SetLimit(QWidget* parent, std::int64_t aLimit);

    std::int64_t Limit() const;

private:
    QSpinBox* edt_Limit;
};

} // namespace cartwell

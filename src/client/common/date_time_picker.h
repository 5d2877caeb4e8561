#pragma once

#include "core/time_log.h"

#include <QDateTimeEdit>

namespace cartwell {

// Date and time to the second, 24-hour, with the calendar dropping down. Holds wall-clock
// values as they are: no time zone, so no daylight-saving gap can move them. A year typed with
// one or two digits falls into 1941 to 2040.
class TDateTimePicker : public QDateTimeEdit {
    Q_OBJECT

public:
    explicit TDateTimePicker(QWidget* parent = nullptr);

    DateTimeParts Parts() const;
    void setParts(const DateTimeParts& parts);
    // The local date and time, to the second.
    void setNow();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void expandShortYear();
};

} // namespace cartwell

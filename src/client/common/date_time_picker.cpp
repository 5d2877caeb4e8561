#include "client/common/date_time_picker.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace cartwell {

namespace {

constexpr int kCenturyWindowStart = 1941;

} // namespace

TDateTimePicker::TDateTimePicker(QWidget* parent) : QDateTimeEdit(parent) {
    setTimeSpec(Qt::UTC);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    setCalendarPopup(true);
    setDateTimeRange(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
                     QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC));
}

DateTimeParts TDateTimePicker::Parts() const {
    const QDateTime value = dateTime();
    return {value.date().year(), value.date().month(),  value.date().day(),
            value.time().hour(), value.time().minute(), value.time().second()};
}

void TDateTimePicker::setParts(const DateTimeParts& parts) {
    setDateTime(QDateTime(QDate(parts.year, parts.month, parts.day),
                          QTime(parts.hour, parts.minute, parts.second), Qt::UTC));
}

void TDateTimePicker::setNow() {
    const QDateTime now = QDateTime::currentDateTime();
    const QTime time = now.time();
    setDateTime(QDateTime(now.date(), QTime(time.hour(), time.minute(), time.second()), Qt::UTC));
}

// The year is taken when the field is left or Enter is pressed, before Qt would throw a short
// year away as unfinished.
void TDateTimePicker::expandShortYear() {
    QString text = lineEdit()->text();
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash != 1 && dash != 2) {
        return;
    }
    bool isNumber = false;
    const int shortYear = text.left(dash).toInt(&isNumber);
    if (!isNumber) {
        return;
    }
    const int century = shortYear < kCenturyWindowStart % 100 ? 2000 : 1900;
    text.replace(0, dash, QString::number(century + shortYear));
    lineEdit()->setText(text);
}

void TDateTimePicker::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        expandShortYear();
    }
    QDateTimeEdit::keyPressEvent(event);
}

void TDateTimePicker::focusOutEvent(QFocusEvent* event) {
    expandShortYear();
    QDateTimeEdit::focusOutEvent(event);
}

// Tab leaves the picker, as it leaves every other field of a form; the arrow keys move between
// the parts of the date.
bool TDateTimePicker::focusNextPrevChild(bool next) {
    expandShortYear();
    return QWidget::focusNextPrevChild(next);
}

} // namespace cartwell

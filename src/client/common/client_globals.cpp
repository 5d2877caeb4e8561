#include "client/common/client_globals.h"

#include "core/format_settings.h"

#include <QLocale>

namespace cartwell {

std::unique_ptr<TConfig> Config;
bool UpdateStarted = false;

QColor RoleColorAdministrator;
QColor RoleColorUser;
QColor RoleColorReader;
QColor RoleColorInactive;

namespace {

// The character between hours and minutes in the locale's short time format.
QString timeSeparatorOf(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    const qsizetype hour = format.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    if (hour < 0) {
        return QStringLiteral(":");
    }
    qsizetype start = hour;
    while (start < format.size() && format[start].toLower() == QLatin1Char('h')) {
        ++start;
    }
    qsizetype end = start;
    while (end < format.size() && format[end] != QLatin1Char('m')) {
        ++end;
    }
    const QString separator = format.mid(start, end - start);
    return separator.isEmpty() ? QStringLiteral(":") : separator;
}

} // namespace

void ApplyRegionalSettings() {
    const QLocale locale = QLocale::system();
    FormatSettings().DecimalSeparator = locale.decimalPoint().toStdString();
    FormatSettings().TimeSeparator = timeSeparatorOf(locale).toStdString();
}

} // namespace cartwell

/*
 * Defines the client's shared objects and fills two groups of them. SetRoleColours writes the four
 * row colours, which are invalid QColors until it has run. ApplyRegionalSettings copies the system
 * locale's decimal and time separators into the core's FormatSettings, so text made or read
 * earlier uses whatever was set there before.
 */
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
    // The separator is what stands between the run of h and the next m: "HH:mm" gives ":" and
    // "h.mm AP" gives ".".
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

void SetRoleColours(bool aDark) {
    RoleColorAdministrator = aDark ? QColor(0, 102, 153) : QColor(153, 217, 251);
    RoleColorUser = aDark ? QColor(74, 111, 0) : QColor(217, 252, 143);
    RoleColorReader = aDark ? QColor(80, 80, 80) : QColor(224, 224, 224);
    RoleColorInactive = aDark ? QColor(136, 0, 0) : QColor(255, 151, 151);
}

void ApplyRegionalSettings() {
    const QLocale locale = QLocale::system();
    FormatSettings().DecimalSeparator = locale.decimalPoint().toStdString();
    FormatSettings().TimeSeparator = timeSeparatorOf(locale).toStdString();
}

} // namespace cartwell

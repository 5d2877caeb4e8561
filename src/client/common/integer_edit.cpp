/*
 * Converts between a line edit's text and a 32-bit signed number. The base class drives it: key
 * presses are filtered by typedText, readText stores the number when a check passes, and valueText
 * writes it back from value_. Text that does not parse leaves value_ as it was.
 */
#include "client/common/integer_edit.h"

#include <charconv>

#include <QRegularExpression>

namespace cartwell {

TJIntegerEdit::TJIntegerEdit(QWidget* parent) : TNumericEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    showValue();
}

std::int32_t TJIntegerEdit::Value() const {
    return ParseInteger(text()).value_or(value_);
}

void TJIntegerEdit::setValue(std::int32_t value) {
    value_ = value;
    showValue();
}

std::optional<std::int32_t> TJIntegerEdit::ParseInteger(const QString& text) {
    const QString plain = text.trimmed();
    // Blank text counts as 0, so a cleared field passes the check and shows "0" again.
    if (plain.isEmpty()) {
        return 0;
    }
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+$"));
    if (!number.match(plain).hasMatch()) {
        return std::nullopt;
    }
    const std::string digits = plain.toStdString();
    std::int32_t value = 0;
    // The pattern sets no limit on length; the range check happens here, so "2147483648" matches
    // but yields nullopt.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// A minus is let through at any position; "1-2" can be typed and is refused only by ParseInteger.
QString TJIntegerEdit::typedText(const QString& typed, const QString&) const {
    const bool allowed = typed.size() == 1 &&
                         ((typed.at(0) >= QLatin1Char('0') && typed.at(0) <= QLatin1Char('9')) ||
                          typed == QLatin1String("-"));
    return allowed ? typed : QString();
}

bool TJIntegerEdit::readText(const QString& text) {
    const std::optional<std::int32_t> number = ParseInteger(text);
    if (number) {
        value_ = *number;
    }
    return number.has_value();
}

QString TJIntegerEdit::valueText(bool) const {
    return QString::number(value_);
}

} // namespace cartwell

/*
 * Converts between typed text and an amount held as a scaled integer. ParseAmount does all the
 * reading, for Value() as well as for readText, which stores the result in value_ only when the
 * text is a number. valueText goes the other way and writes value_ with or without grouping. Both
 * directions ask for the separators on each call, so they must agree on them for shown text to
 * read back as the same amount.
 */
#include "client/common/currency_edit.h"

#include "core/format_settings.h"

#include <limits>

#include <QLocale>
#include <QRegularExpression>

namespace cartwell {

namespace {

constexpr std::int64_t kStep = Currency::kScale / 100; // one cent in scaled units

QString decimalSeparator() {
    return QString::fromStdString(FormatSettings().DecimalSeparator);
}

// Empty when it would be mistaken for the decimal separator.
QString groupSeparator() {
    const QString group = QLocale().groupSeparator();
    return group == decimalSeparator() ? QString() : group;
}

// Works on the remainder, which has the sign of the value, so halves move away from zero on both
// sides. With a kStep of 100, 12350 leaves 50 and becomes 12400, while -12350 becomes -12400.
std::optional<Currency> roundToCents(Currency value) {
    const std::int64_t rest = value.scaled % kStep;
    std::int64_t rounded = value.scaled - rest;
    if (rest >= kStep / 2 || rest <= -kStep / 2) {
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
        constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
        // Tested before the addition, because signed overflow is undefined and could not be
        // detected afterwards.
        if (rest > 0 ? rounded > kMax - kStep : rounded < kMin + kStep) {
            return std::nullopt;
        }
        rounded += rest > 0 ? kStep : -kStep;
    }
    return Currency{rounded};
}

// QChar::isDigit would also accept digits of other scripts, which the pattern in ParseAmount
// refuses.
bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

TJCurrencyEdit::TJCurrencyEdit(QWidget* parent) : TNumericEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    showValue();
}

Currency TJCurrencyEdit::Value() const {
    return ParseAmount(text()).value_or(value_);
}

void TJCurrencyEdit::setValue(Currency value) {
    // A value too big to round up is the only one that can fail; it keeps its lower cent.
    value_ = roundToCents(value).value_or(Currency{value.scaled - value.scaled % kStep});
    showValue();
}

std::optional<Currency> TJCurrencyEdit::ParseAmount(const QString& text) {
    QString plain = text.trimmed();
    if (const QString group = groupSeparator(); !group.isEmpty()) {
        // Grouping has to go before the decimal separator becomes a point. In the other order
        // "1.234,50" would turn into "1.234.50" and lose both points.
        plain.remove(group);
    }
    if (plain.isEmpty()) {
        return Currency{0};
    }
    plain.replace(decimalSeparator(), QStringLiteral("."));
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    if (!number.match(plain).hasMatch()) {
        return std::nullopt;
    }
    // Only the third decimal decides the rounding to two, so the rest can go before the
    // exact four-decimal conversion.
    if (const qsizetype point = plain.indexOf(QLatin1Char('.')); point >= 0) {
        // "1.23999" is cut to "1.239", which still rounds to 1.24.
        plain.truncate(point + 1 + Decimals + 1);
    }
    const std::optional<Currency> exact = CurrencyFromText(plain.toStdString());
    return exact ? roundToCents(*exact) : std::nullopt;
}

QString TJCurrencyEdit::typedText(const QString& typed, const QString& untouched) const {
    const QString separator = decimalSeparator();
    if (typed == QLatin1String(",") || typed == QLatin1String(".") || typed == separator) {
        return untouched.contains(separator) ? QString() : separator;
    }
    if (typed.size() == 1 &&
        (isAsciiDigit(typed.at(0)) || typed == QLatin1String("-") || typed == QLatin1String("+"))) {
        return typed;
    }
    return QString();
}

bool TJCurrencyEdit::readText(const QString& text) {
    const std::optional<Currency> amount = ParseAmount(text);
    if (amount) {
        value_ = *amount;
    }
    return amount.has_value();
}

QString TJCurrencyEdit::valueText(bool editing) const {
    const bool negative = value_.scaled < 0;
    // Negated as unsigned, since the lowest int64 has no positive counterpart.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value_.scaled)
                                             : static_cast<std::uint64_t>(value_.scaled);
    QString whole = QString::number(magnitude / Currency::kScale);
    if (const QString group = groupSeparator(); !editing && !group.isEmpty()) {
        // Goes from right to left so that earlier insertions don't shift later positions:
        // "1234567" is split at 4, then at 1.
        for (qsizetype at = whole.size() - 3; at > 0; at -= 3) {
            whole.insert(at, group);
        }
    }
    const auto cents = static_cast<unsigned>(magnitude % Currency::kScale / kStep);
    return (negative ? QStringLiteral("-") : QString()) + whole + decimalSeparator() +
           QStringLiteral("%1").arg(cents, Decimals, 10, QLatin1Char('0'));
}

} // namespace cartwell

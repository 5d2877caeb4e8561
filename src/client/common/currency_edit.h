#pragma once

#include "client/common/numeric_edit.h"
#include "core/currency.h"

namespace cartwell {

// An amount kept to two decimals, shown as "#,0.00" (the locale's grouping) and edited without
// grouping. Digits, the signs and one decimal separator may be typed; a comma or a point
// stands for the decimal separator of the regional settings.
class TJCurrencyEdit : public TNumericEdit {
    Q_OBJECT

public:
    static constexpr int Decimals = 2;

    explicit TJCurrencyEdit(QWidget* parent = nullptr);

    // The amount the text stands for, or the last accepted one while the text is no number.
    Currency Value() const;
    // Rounded half away from zero to two decimals.
    void setValue(Currency value);

    // Text to amount, exactly: no binary floating point on the way.
    static std::optional<Currency> ParseAmount(const QString& text);

protected:
    QString typedText(const QString& typed, const QString& untouched) const override;
    bool readText(const QString& text) override;
    QString valueText(bool editing) const override;

private:
    Currency value_;
};

} // namespace cartwell

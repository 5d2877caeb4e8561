#pragma once

#include "client/common/numeric_edit.h"

#include <cstdint>
#include <optional>

namespace cartwell {

// A 32-bit signed whole number shown as plain digits ("0"); only digits and a minus sign may
// be typed.
class TJIntegerEdit : public TNumericEdit {
    Q_OBJECT

public:
    explicit TJIntegerEdit(QWidget* parent = nullptr);

    // The number the text stands for, or the last accepted one while the text is no number.
    std::int32_t Value() const;
    void setValue(std::int32_t value);

    static std::optional<std::int32_t> ParseInteger(const QString& text);

protected:
    QString typedText(const QString& typed, const QString& untouched) const override;
    bool readText(const QString& text) override;
    QString valueText(bool editing) const override;

private:
    std::int32_t value_ = 0;
};

} // namespace cartwell

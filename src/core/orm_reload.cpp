/*
 * Describes the reload record for generic code and renders its values as text. Fields gives a
 * table that ties each field name and kind to a member pointer. The text methods format one value
 * each, and those that need a separator ask FormatSettings for it at the call. AppendSearchText
 * joins the values into one string and ends by passing it to UpperAscii; SearchText wraps it for
 * callers without a buffer of their own.
 */
#include "orm_reload.h"

#include "format_settings.h"

#include <array>

namespace cartwell {

std::span<const FieldInfo<TOrmReload>> TOrmReload::Fields() {
    using R = TOrmReload;
    // The array is static, so the returned span stays valid after the call. Its size is written by
    // hand and must change with the entries: a surplus entry does not compile.
    static constexpr std::array<FieldInfo<R>, 18> kFields{
        integerField<R>("ReloadDate", FieldKind::TimeLog, &R::ReloadDate),
        textField<R>("Reloader", &R::Reloader),
        textField<R>("EndUser", &R::EndUser),
        textField<R>("Caliber", &R::Caliber),
        textField<R>("Powder", &R::Powder),
        currencyField<R>("Grains", &R::Grains),
        textField<R>("Bullet", &R::Bullet),
        textField<R>("Primer", &R::Primer),
        textField<R>("ShellCase", &R::ShellCase),
        textField<R>("COL", &R::COL),
        integerField<R>("ReloadNum", FieldKind::Int64, &R::ReloadNum),
        textField<R>("AvgWeight", &R::AvgWeight),
        integerField<R>("Quantity", FieldKind::Int64, &R::Quantity),
        textField<R>("Notes", &R::Notes),
        integerField<R>("CreatedOn", FieldKind::CreateTime, &R::CreatedOn),
        textField<R>("CreatedBy", &R::CreatedBy),
        integerField<R>("EditedOn", FieldKind::ModTime, &R::EditedOn),
        textField<R>("EditedBy", &R::EditedBy),
    };
    return kFields;
}

RawUtf8 TOrmReload::CreatedOnText() const {
    return TimeLogToDateTimeText(CreatedOn, FormatSettings().TimeSeparator);
}

RawUtf8 TOrmReload::EditedOnText() const {
    return TimeLogToDateTimeText(EditedOn, FormatSettings().TimeSeparator);
}

RawUtf8 TOrmReload::ReloadDateText() const {
    return TimeLogToDateText(ReloadDate);
}

RawUtf8 TOrmReload::GrainsText() const {
    return CurrencyToText(Grains, FormatSettings().DecimalSeparator);
}

RawUtf8 TOrmReload::QuantityText() const {
    return std::to_string(Quantity);
}

RawUtf8 TOrmReload::ReloadNumText() const {
    return std::to_string(ReloadNum);
}

// Field names in alphabetical order, nothing between them.
void TOrmReload::AppendSearchText(std::string& out) const {
    // Callers may pass a buffer that already holds text, so the old length is kept and handed to
    // UpperAscii as the place to begin.
    const std::size_t start = out.size();
    out += AvgWeight;
    out += Bullet;
    out += Caliber;
    out += COL;
    out += CreatedBy;
    AppendDateTimeText(out, CreatedOn, FormatSettings().TimeSeparator);
    out += EditedBy;
    AppendDateTimeText(out, EditedOn, FormatSettings().TimeSeparator);
    out += EndUser;
    AppendCurrencyText(out, Grains, FormatSettings().DecimalSeparator);
    out += Notes;
    out += Powder;
    out += Primer;
    AppendInteger(out, Quantity);
    AppendDateText(out, ReloadDate);
    out += Reloader;
    AppendInteger(out, ReloadNum);
    out += ShellCase;
    UpperAscii(out, start);
}

RawUtf8 TOrmReload::SearchText() const {
    std::string out;
    AppendSearchText(out);
    return out;
}

} // namespace cartwell

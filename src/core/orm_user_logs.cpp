/*
 * Describes the user log record through a static field table and turns it into text. SearchText
 * starts an empty string and lets AppendSearchText do the work, so both give the same text for one
 * record.
 */
#include "orm_user_logs.h"

#include "format_settings.h"

#include <array>

namespace cartwell {

std::span<const FieldInfo<TOrmUserLogs>> TOrmUserLogs::Fields() {
    using R = TOrmUserLogs;
    static constexpr std::array<FieldInfo<R>, 6> kFields{
        textField<R>("UserName", &R::UserName),
        textField<R>("Name", &R::Name),
        textField<R>("Surname", &R::Surname),
        textField<R>("ClientVer", &R::ClientVer),
        integerField<R>("CreatedOn", FieldKind::CreateTime, &R::CreatedOn),
        textField<R>("CreatedBy", &R::CreatedBy),
    };
    return kFields;
}

RawUtf8 TOrmUserLogs::CreatedOnText() const {
    return TimeLogToDateTimeText(CreatedOn, FormatSettings().TimeSeparator);
}

void TOrmUserLogs::AppendSearchText(std::string& out) const {
    // Text already in the buffer stays in front; UpperAscii gets this position as its starting
    // point.
    const std::size_t start = out.size();
    out += Name;
    out += UserName;
    out += Name;
    out += Surname;
    out += ClientVer;
    out += CreatedBy;
    AppendDateTimeText(out, CreatedOn, FormatSettings().TimeSeparator);
    UpperAscii(out, start);
}

RawUtf8 TOrmUserLogs::SearchText() const {
    std::string out;
    AppendSearchText(out);
    return out;
}

} // namespace cartwell

/*
 * Describes the user account record, formats its times, and creates the first account of a new
 * table. Fields maps names to members, including the stored password hash, while the search text
 * leaves that hash out. InitializeTable fills a local record, lets SetPassword turn the configured
 * password into a hash, and hands the result to the table writer.
 */
#include "orm_user.h"

#include "format_settings.h"
#include "password_hash.h"

namespace cartwell {

std::span<const FieldInfo<TOrmUser>> TOrmUser::Fields() {
    using R = TOrmUser;
    static constexpr std::array<FieldInfo<R>, 12> kFields{
        textField<R>("UserName", &R::UserName),
        textField<R>("Name", &R::Name),
        textField<R>("Surname", &R::Surname),
        textField<R>("Email", &R::Email),
        textField<R>("Role", &R::Role),
        textField<R>("UserPass", &R::UserPass),
        textField<R>("Notes", &R::Notes),
        integerField<R>("CreatedOn", FieldKind::CreateTime, &R::CreatedOn),
        textField<R>("CreatedBy", &R::CreatedBy),
        integerField<R>("EditedOn", FieldKind::ModTime, &R::EditedOn),
        textField<R>("EditedBy", &R::EditedBy),
        booleanField<R>("IsActive", &R::IsActive),
    };
    return kFields;
}

RawUtf8 TOrmUser::CreatedOnText() const {
    return TimeLogToDateTimeText(CreatedOn, FormatSettings().TimeSeparator);
}

RawUtf8 TOrmUser::EditedOnText() const {
    return TimeLogToDateTimeText(EditedOn, FormatSettings().TimeSeparator);
}

void TOrmUser::AppendSearchText(std::string& out) const {
    const std::size_t start = out.size();
    out += Name;
    out += UserName;
    out += Name;
    out += Surname;
    out += Email;
    out += Role;
    out += Notes;
    out += CreatedBy;
    AppendDateTimeText(out, CreatedOn, FormatSettings().TimeSeparator);
    out += EditedBy;
    AppendDateTimeText(out, EditedOn, FormatSettings().TimeSeparator);
    UpperAscii(out, start);
}

RawUtf8 TOrmUser::SearchText() const {
    std::string out;
    AppendSearchText(out);
    return out;
}

// The user name goes into the hash, so UserName must be set first, and a later rename needs a new
// call with the password or the stored hash no longer matches.
void TOrmUser::SetPassword(std::string_view password) {
    UserPass = PasswordHash(UserName, password);
}

void TOrmUser::InitializeTable(IUserTableWriter& table, std::string_view addedField,
                               const TFirstAdminConfig& firstAdmin) {
    if (!addedField.empty()) {
        return;
    }
    TOrmUser admin;
    admin.UserName = firstAdmin.UserName;
    admin.Name = firstAdmin.Name;
    admin.SetPassword(firstAdmin.Password);
    admin.Role = "Administrator";
    admin.IsActive = true;
    // The record ends with this call, so the writer must not keep the reference it gets.
    table.AddUser(admin);
}

} // namespace cartwell

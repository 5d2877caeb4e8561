#pragma once

#include "orm.h"

#include <array>
#include <span>

namespace cartwell {

// What a server's storage knows of its first administrator account.
struct TFirstAdminConfig {
    RawUtf8 UserName;
    RawUtf8 Name;
    RawUtf8 Password;
};

// Where the table-initialisation hook puts the first administrator.
class IUserTableWriter {
public:
    virtual ~IUserTableWriter() = default;
    virtual void AddUser(const struct TOrmUser& user) = 0;
};

struct TOrmUser : TOrm {
    RawUtf8 UserName;
    RawUtf8 Name;
    RawUtf8 Surname;
    RawUtf8 Email;
    RawUtf8 Role;
    RawUtf8 UserPass; // password hash, never the password
    RawUtf8 Notes;
    TCreateTime CreatedOn = 0;
    RawUtf8 CreatedBy;
    TModTime EditedOn = 0;
    RawUtf8 EditedBy;
    bool IsActive = false;

    static constexpr std::string_view TypeName = "TOrmUser";
    static constexpr std::string_view TableName = "User";
    static std::span<const FieldInfo<TOrmUser>> Fields();

    RawUtf8 CreatedOnText() const;
    RawUtf8 EditedOnText() const;
    RawUtf8 SearchText() const;
    void AppendSearchText(std::string& out) const;

    void SetPassword(std::string_view password);

    // Called by a server's storage when it creates the users table (addedField empty) or adds a
    // field to it; only the former creates the first administrator.
    static void InitializeTable(IUserTableWriter& table, std::string_view addedField,
                                const TFirstAdminConfig& firstAdmin);
};

using TOrmUserObjArray = TOrmObjArray<TOrmUser>;

} // namespace cartwell

/*
 * Defines the user log record, whose members, names and field table let generic code handle it
 * like the other TOrm types; it has a creation time and no edit time or editor.
 */
#pragma once

#include "orm.h"

#include <span>

namespace cartwell {

struct TOrmUserLogs : TOrm {
    RawUtf8 UserName;
    RawUtf8 Name;
    RawUtf8 Surname;
    RawUtf8 ClientVer; // "%d.%d.%d.%d"
    TCreateTime CreatedOn = 0;
    RawUtf8 CreatedBy; // the client leaves it empty

    static constexpr std::string_view TypeName = "TOrmUserLogs";
    static constexpr std::string_view TableName = "UserLogs";
    static std::span<const FieldInfo<TOrmUserLogs>> Fields();

    RawUtf8 CreatedOnText() const;
    RawUtf8 SearchText() const;
    void AppendSearchText(std::string& out) const;
};

using TOrmUserLogsObjArray = TOrmObjArray<TOrmUserLogs>;

} // namespace cartwell

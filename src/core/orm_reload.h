#pragma once

#include "orm.h"

#include <span>

namespace cartwell {

struct TOrmReload : TOrm {
    TTimeLog ReloadDate = 0;
    RawUtf8 Reloader;
    RawUtf8 EndUser;
    RawUtf8 Caliber;
    RawUtf8 Powder;
    Currency Grains;
    RawUtf8 Bullet;
    RawUtf8 Primer;
    RawUtf8 ShellCase;
    RawUtf8 COL;
    std::int64_t ReloadNum = 0;
    RawUtf8 AvgWeight;
    std::int64_t Quantity = 0;
    RawUtf8 Notes;
    TCreateTime CreatedOn = 0;
    RawUtf8 CreatedBy;
    TModTime EditedOn = 0;
    RawUtf8 EditedBy;

    static constexpr std::string_view TypeName = "TOrmReload";
    static constexpr std::string_view TableName = "Reload";
    static std::span<const FieldInfo<TOrmReload>> Fields();

    RawUtf8 CreatedOnText() const;
    RawUtf8 EditedOnText() const;
    RawUtf8 ReloadDateText() const;
    RawUtf8 GrainsText() const;
    RawUtf8 QuantityText() const;
    RawUtf8 ReloadNumText() const;
    RawUtf8 SearchText() const;
    void AppendSearchText(std::string& out) const;
};

using TOrmReloadObjArray = TOrmObjArray<TOrmReload>;

} // namespace cartwell

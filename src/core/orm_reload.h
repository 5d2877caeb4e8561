/*
 * Defines the reload record and its memory handling. Single records and records placed in an arena
 * both get their memory from RecordArena, so one release function serves either kind and a plain
 * delete need not know where the record came from.
 */
#pragma once

#include "compact_text.h"
#include "orm.h"
#include "record_arena.h"

#include <span>

namespace cartwell {

// Its texts take 16 bytes each, and a list decoded from a reply lives in that reply's arena.
struct TOrmReload : TOrm {
    using Text = CompactText;

    TTimeLog ReloadDate = 0;
    CompactText Reloader;
    CompactText EndUser;
    CompactText Caliber;
    CompactText Powder;
    Currency Grains;
    CompactText Bullet;
    CompactText Primer;
    CompactText ShellCase;
    CompactText COL;
    std::int64_t ReloadNum = 0;
    CompactText AvgWeight;
    std::int64_t Quantity = 0;
    CompactText Notes;
    TCreateTime CreatedOn = 0;
    CompactText CreatedBy;
    TModTime EditedOn = 0;
    CompactText EditedBy;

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

    static void* operator new(std::size_t size) { return RecordArena::allocateAlone(size); }
    // Chosen by new (arena) TOrmReload; the memory comes from the given arena rather than from an
    // allocation of its own.
    static void* operator new(std::size_t size, RecordArena& arena) {
        return arena.allocateRecord(size);
    }
    static void operator delete(void* record) noexcept { RecordArena::release(record); }
    // The language itself calls this form only when a constructor throws after the arena form of
    // new; an ordinary delete uses the one above.
    static void operator delete(void* record, RecordArena&) noexcept {
        RecordArena::release(record);
    }
};

using TOrmReloadObjArray = TOrmObjArray<TOrmReload>;

} // namespace cartwell

#pragma once

#include "currency.h"
#include "orm_reload.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cartwell {

// Grains in a pound, the unit powder is bought in.
inline constexpr std::int64_t kGrainsPerPound = 7000;

// What a set of reloads used, every figure exact. Names that differ only in ASCII letter case
// or in surrounding spaces are one entry (the filter treats them alike too), shown in the
// spelling most of its reloads use. The lists run from the largest amount down, equal amounts
// by name; an empty name stays empty for the window to label.
struct TReloadUsage {
    struct Month {
        int year = 0; // 0: the reloads without a date
        int month = 0;
        std::int64_t rounds = 0;
        friend bool operator==(const Month&, const Month&) = default;
    };
    struct Named {
        std::string name;
        std::int64_t amount = 0; // rounds, or primers
        friend bool operator==(const Named&, const Named&) = default;
    };
    struct Powder {
        std::string name;
        Currency grains; // Grains times Quantity, summed
        friend bool operator==(const Powder&, const Powder&) = default;
    };

    std::vector<Month> months; // oldest first, the undated last
    std::vector<Named> calibers;
    std::vector<Powder> powders;
    std::vector<Named> primers;
    std::int64_t reloads = 0;
    std::int64_t rounds = 0;
    // A total left the range Currency and int64 hold; the figures are then not to be trusted.
    bool overflow = false;
};

// Pounds to two decimals, rounded half away from zero.
Currency GrainsToPounds(Currency grains);
// The value with exactly `decimals` (0..4) decimals, rounded half away from zero.
std::string CurrencyToFixedText(Currency value, int decimals,
                                std::string_view decimalSeparator = ".");

// Adds reloads one at a time, so a caller walks its own rows (a filtered view, say) without
// copying them.
class TReloadUsageCounter {
public:
    void Add(const TOrmReload& reload);
    TReloadUsage Result() const;

private:
    struct Spelling {
        std::string text;
        std::int64_t reloads = 0;
    };
    struct Group {
        std::vector<Spelling> spellings;
        std::int64_t amount = 0;
    };
    using Groups = std::unordered_map<std::string, Group>; // by the folded name
    struct Seen {
        Group* group;
        std::size_t spelling;
    };
    // Looks a record's text up without a copy of it.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept {
            return std::hash<std::string_view>{}(name);
        }
    };
    struct Field {
        Groups groups;
        // Each exact name seen, so a repeated one is neither trimmed nor folded again.
        std::unordered_map<std::string, Seen, NameHash, std::equal_to<>> exact;
    };

    // Adds the amount to the name's group; false when the sum overflowed.
    bool addTo(Field& field, std::string_view name, std::int64_t amount);
    static std::string shownName(const Group& group);

    std::unordered_map<std::int64_t, std::int64_t> months_; // year * 12 + month - 1, -1 undated
    Field calibers_;
    Field powders_; // amounts in Currency's scaled grains
    Field primers_;
    std::int64_t reloads_ = 0;
    std::int64_t rounds_ = 0;
    bool overflow_ = false;
    std::string key_; // reused for the folded name
};

} // namespace cartwell

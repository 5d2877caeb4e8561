/*
 * Sums rounds and powder grains over reloads fed in one by one, and formats such amounts as text.
 * Add folds each reload into running totals by month, caliber, primer and powder, and Result turns
 * them into sorted lists without changing them, so it may be called between Adds. Sums are
 * integers with a range check before each step; one that would overflow keeps its old value and
 * sets a flag that stays set.
 */
#include "reload_usage.h"

#include "time_log.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace cartwell {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// A dated month from year 1 on has a key of 12 or more, so this one cannot meet it.
constexpr std::int64_t kUndated = -1;

// Tests before adding because signed overflow is undefined; on false the sum is unchanged.
bool addChecked(std::int64_t& sum, std::int64_t value) {
    if ((value > 0 && sum > kMax - value) || (value < 0 && sum < kMin - value)) {
        return false;
    }
    sum += value;
    return true;
}

bool multiplyChecked(std::int64_t a, std::int64_t b, std::int64_t& product) {
    if (a == 0 || b == 0) {
        product = 0;
        return true;
    }
    // Dividing the limit avoids overflowing in the test itself. With unlike signs the positive
    // factor is the divisor, so kMin / -1, which overflows too, cannot occur.
    const bool fits = (a > 0) == (b > 0) ? (a > 0 ? a <= kMax / b : a >= kMax / b)
                                         : (a > 0 ? b >= kMin / a : a >= kMin / b);
    if (fits) {
        product = a * b;
    }
    return fits;
}

// Quotient rounded half away from zero; divisor > 0.
std::int64_t divideRounded(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    const std::int64_t rest = value % divisor;
    // Division truncates toward zero and the rest takes the value's sign: -15 by 10 gives -1 rest
    // -5, and twice 5 reaches 10, so the result is -2.
    if (rest >= 0 ? rest * 2 >= divisor : -rest * 2 >= divisor) {
        return quotient + (value >= 0 ? 1 : -1);
    }
    return quotient;
}

// Strips spaces only, not tabs; the result points into the caller's text.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void foldInto(std::string& key, std::string_view name) {
    key.assign(name);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
}

// The name breaks ties, so the order does not depend on how the hash map happens to iterate.
template <class Item> void sortByAmount(std::vector<Item>& items, auto amountOf) {
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        const auto amountA = amountOf(a);
        const auto amountB = amountOf(b);
        return amountA != amountB ? amountA > amountB : a.name < b.name;
    });
}

} // namespace

Currency GrainsToPounds(Currency grains) {
    // Pounds in hundredths: scaled grains over (7000 grains * 10000 scale / 100 hundredths).
    constexpr std::int64_t perHundredth = kGrainsPerPound * Currency::kScale / 100;
    // 35 grains are 350000 scaled, half of 700000, so they round up to 1 hundredth; times 100 that
    // is 0.01 in Currency's scale.
    return Currency::FromScaled(divideRounded(grains.scaled, perHundredth) * 100);
}

std::string CurrencyToFixedText(Currency value, int decimals, std::string_view decimalSeparator) {
    decimals = std::clamp(decimals, 0, 4);
    std::int64_t unit = Currency::kScale;
    for (int i = 0; i < decimals; ++i) {
        unit /= 10;
    }
    // 12.345 with two decimals: 123450 scaled over a unit of 100 rounds to 1235, which a power of
    // 100 splits into 12 and 35.
    const std::int64_t units = divideRounded(value.scaled, unit);
    std::int64_t power = 1;
    for (int i = 0; i < decimals; ++i) {
        power *= 10;
    }
    // Through unsigned, so the most negative value has a magnitude too.
    const std::uint64_t magnitude =
        units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    // The sign comes from the rounded number, so -0.001 with two decimals reads 0.00 without a
    // minus.
    std::string text = units < 0 ? "-" : "";
    text += std::to_string(magnitude / static_cast<std::uint64_t>(power));
    if (decimals > 0) {
        std::string fraction = std::to_string(magnitude % static_cast<std::uint64_t>(power));
        text += decimalSeparator;
        // Restores leading zeros the number lost: a fraction of 5 becomes 05.
        text.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
        text += fraction;
    }
    return text;
}

void TReloadUsageCounter::Add(const TOrmReload& reload) {
    ++reloads_;
    const DateTimeParts date = TimeLogToParts(reload.ReloadDate);
    const bool undated =
        date.year == kZeroDate.year && date.month == kZeroDate.month && date.day == kZeroDate.day;
    // March 2024 is 2024 * 12 + 2 = 24290; Result divides by 12 to get both parts back.
    const std::int64_t month = undated ? kUndated : std::int64_t{date.year} * 12 + (date.month - 1);
    bool fits = addChecked(months_[month], reload.Quantity);
    // The call stands before "&& fits" so that an earlier overflow does not skip the remaining
    // totals.
    fits = addChecked(rounds_, reload.Quantity) && fits;
    fits = addTo(calibers_, reload.Caliber, reload.Quantity) && fits;
    fits = addTo(primers_, reload.Primer, reload.Quantity) && fits;
    std::int64_t grains = 0;
    // Scaled grains times a plain count stay scaled. On overflow grains remains 0, yet the powder
    // is still listed.
    fits = multiplyChecked(reload.Grains.scaled, reload.Quantity, grains) && fits;
    fits = addTo(powders_, reload.Powder, grains) && fits;
    overflow_ = overflow_ || !fits;
}

bool TReloadUsageCounter::addTo(Field& field, std::string_view name, std::int64_t amount) {
    auto seen = field.exact.find(name);
    if (seen == field.exact.end()) {
        const std::string_view spelling = trimmed(name);
        foldInto(key_, spelling);
        Group& group = field.groups[key_];
        const auto known =
            std::find_if(group.spellings.begin(), group.spellings.end(),
                         [spelling](const Spelling& s) { return s.text == spelling; });
        // Taken before push_back, which may invalidate the iterator; for a new spelling it equals
        // the index the push is about to fill.
        const auto index = static_cast<std::size_t>(known - group.spellings.begin());
        if (known == group.spellings.end()) {
            group.spellings.push_back({std::string(spelling), 0});
        }
        // The group pointer survives later inserts because unordered_map never moves its elements;
        // the spelling is kept as an index because its vector can reallocate.
        seen = field.exact.emplace(std::string(name), Seen{&group, index}).first;
    }
    ++seen->second.group->spellings[seen->second.spelling].reloads;
    return addChecked(seen->second.group->amount, amount);
}

std::string TReloadUsageCounter::shownName(const Group& group) {
    // The comparison puts more reloads first, so the minimum is the most used spelling; a tie goes
    // to the smaller text.
    const auto most = std::min_element(
        group.spellings.begin(), group.spellings.end(), [](const Spelling& a, const Spelling& b) {
            return a.reloads != b.reloads ? a.reloads > b.reloads : a.text < b.text;
        });
    return most == group.spellings.end() ? std::string() : most->text;
}

TReloadUsage TReloadUsageCounter::Result() const {
    TReloadUsage usage;
    usage.reloads = reloads_;
    usage.rounds = rounds_;
    usage.overflow = overflow_;
    std::vector<std::pair<std::int64_t, std::int64_t>> months(months_.begin(), months_.end());
    std::sort(months.begin(), months.end());
    for (const auto& [month, rounds] : months) {
        // The undated key would sort before every dated month, so it is skipped here and appended
        // after the loop.
        if (month != kUndated) {
            usage.months.push_back(
                {static_cast<int>(month / 12), static_cast<int>(month % 12) + 1, rounds});
        }
    }
    if (const auto undated = months_.find(kUndated); undated != months_.end()) {
        usage.months.push_back({0, 0, undated->second});
    }
    const auto named = [](const Field& field) {
        std::vector<TReloadUsage::Named> items;
        items.reserve(field.groups.size());
        for (const auto& [key, group] : field.groups) {
            items.push_back({shownName(group), group.amount});
        }
        sortByAmount(items, [](const TReloadUsage::Named& item) { return item.amount; });
        return items;
    };
    usage.calibers = named(calibers_);
    usage.primers = named(primers_);
    for (const auto& [key, group] : powders_.groups) {
        usage.powders.push_back({shownName(group), Currency::FromScaled(group.amount)});
    }
    sortByAmount(usage.powders, [](const TReloadUsage::Powder& item) { return item.grains; });
    return usage;
}

} // namespace cartwell

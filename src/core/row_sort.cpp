/*
 * Sorts row indexes by several typed keys in either direction, keeping the incoming order of rows
 * that tie. SortRows reads each key's values once per row, turns them into unsigned integers that
 * sort the same way, packs those into 64-bit words and radix-sorts the words. Texts become ranks
 * first, by numbering the distinct ones and sorting only these. CompareRows and SortRowsByKeyWalk
 * take the direct way instead, fetching and comparing values key by key for each pair of rows.
 */
#include "row_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <deque>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace cartwell {

namespace {

// Merges the call operators of several lambdas into one overload set, so std::visit picks the
// lambda that fits the alternative held.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// A sort item: an order-preserving key and the position it came from.
struct Item {
    std::uint64_t key;
    std::uint32_t pos;
};

// Stable LSD radix sort on the low `bits` bits of the keys; `items` holds the result.
void radixSort(std::vector<Item>& items, std::vector<Item>& scratch, unsigned bits) {
    const std::size_t n = items.size();
    // Whole bytes are sorted, so 12 bits take two passes. Bits of a key above `bits` must be 0,
    // and `bits` may not exceed 64, as there are eight count tables.
    const unsigned digits = (bits + 7) / 8;
    std::array<std::array<std::size_t, 256>, 8> counts{};
    // One walk can count all digits up front, because the passes only reorder the items and leave
    // the counts unchanged.
    for (const Item& item : items) {
        for (unsigned d = 0; d < digits; ++d) {
            ++counts[d][(item.key >> (8 * d)) & 0xFF];
        }
    }
    scratch.resize(n);
    for (unsigned d = 0; d < digits; ++d) {
        auto& count = counts[d];
        if (std::find(count.begin(), count.end(), n) != count.end()) {
            continue; // every key has the same digit here
        }
        std::size_t sum = 0;
        for (auto& c : count) {
            // Turns each count into the first output position for its digit: counts 2, 3, 1 become
            // 0, 2, 5.
            sum += std::exchange(c, sum);
        }
        // Walking forwards and advancing the position after each write keeps items with equal
        // digits in order. The later passes rely on this to preserve the work of the earlier ones.
        for (const Item& item : items) {
            scratch[count[(item.key >> (8 * d)) & 0xFF]++] = item;
        }
        // After the swap the newest order is in `items`, whether the number of passes run is odd
        // or even.
        items.swap(scratch);
    }
}

// The first eight bytes, big-endian and zero-padded: comparing two of these as integers never
// contradicts comparing the whole texts.
std::uint64_t prefixOf(std::string_view text) {
    std::uint64_t prefix = 0;
    const std::size_t take = std::min<std::size_t>(text.size(), 8);
    for (std::size_t i = 0; i < take; ++i) {
        // "ab" becomes 0x6162000000000000. The cast makes bytes from 0x80 up sort above ASCII.
        // Padding makes "a" equal to "a" followed by a 0 byte, so equal prefixes do not prove
        // equal texts.
        prefix |= std::uint64_t{static_cast<unsigned char>(text[i])} << (56 - 8 * i);
    }
    return prefix;
}

// The distinct texts of one column, each numbered in order of first appearance. Reading the
// rows in their own order and hashing each text once costs far less than comparing texts while
// sorting rows, and most columns hold few distinct values.
class DistinctTexts {
public:
    // `keep` turns a text that is new here into a view that lasts until the sort ends.
    template <class Keep> std::uint32_t idOf(std::string_view text, const Keep& keep) {
        // Growing before the search keeps the table at most half full, so the probe below always
        // meets an empty slot and ends. The first call creates 64 slots, and they double once 32
        // texts are held.
        if ((texts_.size() + 1) * 2 > slots_.size()) {
            grow();
        }
        const std::uint64_t hash = std::hash<std::string_view>{}(text);
        // Works as a modulo because the number of slots is a power of two.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.id == kEmpty) {
                slot = {hash, static_cast<std::uint32_t>(texts_.size())};
                // `keep` runs once per distinct text, and the id is the text's index in texts_.
                texts_.push_back(keep(text));
                return slot.id;
            }
            // Comparing the full hashes first avoids most text comparisons between different texts
            // that landed in neighbouring slots.
            if (slot.hash == hash && texts_[slot.id] == text) {
                return slot.id;
            }
        }
    }

    const std::vector<std::string_view>& texts() const { return texts_; }

private:
    // Marks a free slot, so this number can't serve as an id.
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t id = kEmpty;
    };

    // Reinserts the entries by their stored hashes. They are known to be distinct, so no text is
    // compared, and their ids stay the same, which keeps ids already handed out valid.
    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.id == kEmpty) {
                continue;
            }
            std::size_t i = slot.hash & mask;
            while (slots_[i].id != kEmpty) {
                i = (i + 1) & mask;
            }
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::vector<std::string_view> texts_;
};

// The place of each of these distinct texts in byte order.
std::vector<std::uint32_t> placesInByteOrder(std::span<const std::string_view> texts) {
    const std::size_t n = texts.size();
    std::vector<Item> items(n);
    for (std::size_t i = 0; i < n; ++i) {
        items[i] = {prefixOf(texts[i]), static_cast<std::uint32_t>(i)};
    }
    std::vector<Item> scratch;
    radixSort(items, scratch, 64);
    // Only texts that agree on their first eight bytes still need comparing.
    for (std::size_t begin = 0; begin < n;) {
        std::size_t end = begin + 1;
        while (end < n && items[end].key == items[begin].key) {
            ++end;
        }
        if (end - begin > 1) {
            // An unstable sort is enough here, because the texts are distinct and no two compare
            // equal.
            std::sort(items.begin() + static_cast<std::ptrdiff_t>(begin),
                      items.begin() + static_cast<std::ptrdiff_t>(end),
                      [&](const Item& a, const Item& b) { return texts[a.pos] < texts[b.pos]; });
        }
        begin = end;
    }
    std::vector<std::uint32_t> places(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Inverts the order: for "c", "a", "b" the sorted positions are 1, 2, 0, which gives the
        // places 2, 0, 1.
        places[items[i].pos] = static_cast<std::uint32_t>(i);
    }
    return places;
}

// Dense ranks in byte order: equal texts share a rank, a greater text has a greater rank.
template <class TextAt, class Keep>
std::vector<std::uint64_t> textRanks(std::size_t count, const TextAt& textAt, const Keep& keep) {
    DistinctTexts distinct;
    std::vector<std::uint64_t> ranks(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Holds the id for now; the place replaces it once all distinct texts are known. Rows "b",
        // "a", "b" get ids 0, 1, 0 and end with ranks 1, 0, 1.
        ranks[i] = distinct.idOf(textAt(i), keep);
    }
    const std::vector<std::uint32_t> places = placesInByteOrder(distinct.texts());
    for (auto& rank : ranks) {
        rank = places[rank];
    }
    return ranks;
}

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

// Flipping the sign bit makes signed order match unsigned order: -1 becomes 0x7FFFFFFFFFFFFFFF and
// 0 becomes 0x8000000000000000.
std::uint64_t biased(std::int64_t value) {
    return static_cast<std::uint64_t>(value) ^ kSignBit;
}

// One key's values turned into unsigned integers whose order is the key's order.
std::vector<std::uint64_t> ordinalsOf(std::span<const RowIndex> rows, const SortColumn& column) {
    const auto each = [&](auto toOrdinal) {
        std::vector<std::uint64_t> out(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            out[i] = toOrdinal(rows[i]);
        }
        return out;
    };
    return std::visit(
        Overloaded{
            [&](const std::monostate&) { return std::vector<std::uint64_t>(rows.size()); },
            [&](const SortColumn::IntegerOf& get) {
                return each([&](RowIndex r) { return biased(get(r)); });
            },
            [&](const SortColumn::CurrencyOf& get) {
                return each([&](RowIndex r) { return biased(get(r).scaled); });
            },
            [&](const SortColumn::BooleanOf& get) {
                return each([&](RowIndex r) { return std::uint64_t{get(r) ? 1u : 0u}; });
            },
            [&](const SortColumn::TextOf& get) {
                return textRanks(
                    rows.size(), [&](std::size_t i) { return get(rows[i]); },
                    [](std::string_view text) { return text; });
            },
            [&](const SortColumn::BuiltTextOf& get) {
                // A deque does not move its elements when it grows at the end, so the views held
                // by DistinctTexts stay valid. In a vector, short strings stored inside the string
                // object would move with it.
                std::deque<std::string> kept;
                std::string text;
                return textRanks(
                    rows.size(),
                    [&](std::size_t i) -> std::string_view {
                        text = get(rows[i]);
                        return text;
                    },
                    // Only ever asked about the text just built.
                    [&](std::string_view) -> std::string_view {
                        // The buffer can be moved from because idOf has finished hashing and
                        // comparing it by now, and the next row assigns it anew.
                        return kept.emplace_back(std::move(text));
                    });
            },
        },
        column.value);
}

// Returns null for a column number outside the list and for a column without values. Both callers
// skip such a key, leaving the decision to the others.
const SortColumn* columnOf(const TSortObj& key, std::span<const SortColumn> columns) {
    if (key.Column() < 0 || static_cast<std::size_t>(key.Column()) >= columns.size()) {
        return nullptr;
    }
    const SortColumn& column = columns[static_cast<std::size_t>(key.Column())];
    return std::holds_alternative<std::monostate>(column.value) ? nullptr : &column;
}

// Keys packed side by side, most significant key in the high bits, as many as fit in 64 bits.
struct PackedWord {
    std::vector<std::uint64_t> values;
    unsigned bits = 0;
};

// Needs at least one row, since the smallest and largest ordinals are dereferenced; SortRows
// returns early for fewer than two.
std::vector<PackedWord> packedKeys(std::span<const RowIndex> rows, const TSortList& sortList,
                                   std::span<const SortColumn> columns) {
    std::vector<PackedWord> words;
    for (const auto& key : sortList.Items()) {
        const SortColumn* column = columnOf(*key, columns);
        if (column == nullptr) {
            continue;
        }
        std::vector<std::uint64_t> ordinals = ordinalsOf(rows, *column);
        if (key->Direction() == soDescending) {
            for (auto& o : ordinals) {
                // Complementing reverses unsigned order, so the sort itself only ever runs
                // upwards.
                o = ~o;
            }
        }
        const auto [low, high] = std::minmax_element(ordinals.begin(), ordinals.end());
        const std::uint64_t least = *low;
        // Only the spread of the values needs room: values from 1000 to 1005 differ by at most 5
        // and fit in 3 bits.
        const auto bits = static_cast<unsigned>(std::bit_width(*high - least));
        if (bits == 0) {
            continue; // the same value in every row decides nothing
        }
        // A key is never split. Widths of 40, 20 and 10 bits give one word of 60 and a second of
        // 10, and later keys join the last word only, so their rank among the keys is kept.
        if (words.empty() || words.back().bits + bits > 64) {
            words.push_back({std::vector<std::uint64_t>(rows.size()), 0});
        }
        PackedWord& word = words.back();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Shifting a 64-bit number by 64 is undefined. A key that wide has always just opened
            // its own word, whose value is still 0. Otherwise a word of 5 that takes a 3-bit key
            // of 2 becomes 5 * 8 + 2 = 42.
            const std::uint64_t shifted = bits == 64 ? 0 : word.values[i] << bits;
            word.values[i] = shifted | (ordinals[i] - least);
        }
        word.bits += bits;
    }
    return words;
}

} // namespace

SortColumn IntegerColumn(SortColumn::IntegerOf valueOf) {
    return {std::move(valueOf)};
}
SortColumn CurrencyColumn(SortColumn::CurrencyOf valueOf) {
    return {std::move(valueOf)};
}
SortColumn BooleanColumn(SortColumn::BooleanOf valueOf) {
    return {std::move(valueOf)};
}
SortColumn TextColumn(SortColumn::TextOf valueOf) {
    return {std::move(valueOf)};
}
SortColumn BuiltTextColumn(SortColumn::BuiltTextOf valueOf) {
    return {std::move(valueOf)};
}

// The first key that tells the rows apart decides, and 0 means that none did. Values are passed as
// a, then b, and the direction is not looked at here.
std::int32_t CompareRows(RowIndex a, RowIndex b, const TSortList& sortList,
                         std::span<const SortColumn> columns) {
    for (const auto& item : sortList.Items()) {
        const TSortObj& key = *item;
        const SortColumn* column = columnOf(key, columns);
        if (column == nullptr) {
            continue;
        }
        const std::int32_t result = std::visit(
            Overloaded{
                [](const std::monostate&) { return 0; },
                [&](const SortColumn::IntegerOf& get) { return key.CompareInt(get(a), get(b)); },
                [&](const SortColumn::CurrencyOf& get) { return key.CompareCurr(get(a), get(b)); },
                [&](const SortColumn::BooleanOf& get) { return key.CompareBool(get(a), get(b)); },
                [&](const SortColumn::TextOf& get) { return key.CompareStr(get(a), get(b)); },
                [&](const SortColumn::BuiltTextOf& get) { return key.CompareStr(get(a), get(b)); },
            },
            column->value);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

void SortRowsByKeyWalk(std::span<RowIndex> rows, const TSortList& sortList,
                       std::span<const SortColumn> columns) {
    // Values are fetched again for every comparison, so built texts are built each time as well.
    std::stable_sort(rows.begin(), rows.end(), [&](RowIndex a, RowIndex b) {
        return CompareRows(a, b, sortList, columns) < 0;
    });
}

void SortRows(std::span<RowIndex> rows, const TSortList& sortList,
              std::span<const SortColumn> columns) {
    if (rows.size() < 2) {
        return;
    }
    const std::vector<PackedWord> words = packedKeys(rows, sortList, columns);
    // No key was usable or told any rows apart, so the order stays as it came.
    if (words.empty()) {
        return;
    }
    // Least significant word first: each stable pass keeps the order the later words gave.
    std::vector<Item> items(rows.size());
    std::vector<Item> scratch;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        items[i] = {0, static_cast<std::uint32_t>(i)};
    }
    for (auto word = words.rbegin(); word != words.rend(); ++word) {
        for (Item& item : items) {
            // Earlier passes have moved the items, so the key is looked up by original position
            // and not by the item's current place.
            item.key = word->values[item.pos];
        }
        radixSort(items, scratch, word->bits);
    }
    // The rows are overwritten in place below, so the old order has to be read from a copy.
    const std::vector<RowIndex> before(rows.begin(), rows.end());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = before[items[i].pos];
    }
}

} // namespace cartwell

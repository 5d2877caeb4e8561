#include "core/row_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

namespace cartwell {

namespace {

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// A sort item: an order-preserving key and the position it came from. `extra` fills what would
// be padding; text ranking keeps the text length there.
struct Item {
    std::uint64_t key;
    std::uint32_t pos;
    std::uint32_t extra;
};

// Stable LSD radix sort on the low `bits` bits of the keys; `items` holds the result.
void radixSort(std::vector<Item>& items, std::vector<Item>& scratch, unsigned bits) {
    const std::size_t n = items.size();
    const unsigned digits = (bits + 7) / 8;
    std::array<std::array<std::size_t, 256>, 8> counts{};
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
            sum += std::exchange(c, sum);
        }
        for (const Item& item : items) {
            scratch[count[(item.key >> (8 * d)) & 0xFF]++] = item;
        }
        items.swap(scratch);
    }
}

// The first eight bytes, big-endian and zero-padded: comparing two of these as integers never
// contradicts comparing the whole texts.
std::uint64_t prefixOf(std::string_view text) {
    std::uint64_t prefix = 0;
    const std::size_t take = std::min<std::size_t>(text.size(), 8);
    for (std::size_t i = 0; i < take; ++i) {
        prefix |= std::uint64_t{static_cast<unsigned char>(text[i])} << (56 - 8 * i);
    }
    return prefix;
}

// Dense ranks in byte order: equal texts share a rank, a greater text has a greater rank.
std::vector<std::uint64_t> textRanks(std::span<const std::string_view> texts) {
    const std::size_t n = texts.size();
    std::vector<Item> items(n);
    for (std::size_t i = 0; i < n; ++i) {
        items[i] = {prefixOf(texts[i]), static_cast<std::uint32_t>(i),
                    static_cast<std::uint32_t>(texts[i].size())};
    }
    std::vector<Item> scratch;
    radixSort(items, scratch, 64);

    const auto sameText = [&](const Item& a, const Item& b) {
        return a.key == b.key && a.extra == b.extra &&
               (a.extra <= 8 ||
                std::memcmp(texts[a.pos].data() + 8, texts[b.pos].data() + 8, a.extra - 8) == 0);
    };
    std::vector<std::uint64_t> ranks(n);
    std::uint64_t rank = 0;
    for (std::size_t begin = 0; begin < n;) {
        std::size_t end = begin + 1;
        bool allSame = true;
        while (end < n && items[end].key == items[begin].key) {
            allSame = allSame && sameText(items[begin], items[end]);
            ++end;
        }
        if (!allSame) {
            std::sort(items.begin() + static_cast<std::ptrdiff_t>(begin),
                      items.begin() + static_cast<std::ptrdiff_t>(end),
                      [&](const Item& a, const Item& b) { return texts[a.pos] < texts[b.pos]; });
        }
        for (std::size_t i = begin; i < end; ++i) {
            if (i > begin && !allSame && !sameText(items[i - 1], items[i])) {
                ++rank;
            }
            ranks[items[i].pos] = rank;
        }
        ++rank;
        begin = end;
    }
    return ranks;
}

template <class Get>
std::vector<std::string_view> viewsOf(std::span<const RowIndex> rows, const Get& get) {
    std::vector<std::string_view> texts(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        texts[i] = get(rows[i]);
    }
    return texts;
}

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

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
            [&](const SortColumn::TextOf& get) { return textRanks(viewsOf(rows, get)); },
            [&](const SortColumn::BuiltTextOf& get) {
                std::vector<std::string> owned(rows.size());
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    owned[i] = get(rows[i]);
                }
                const std::vector<std::string_view> texts(owned.begin(), owned.end());
                return textRanks(texts);
            },
        },
        column.value);
}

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
                o = ~o;
            }
        }
        const auto [low, high] = std::minmax_element(ordinals.begin(), ordinals.end());
        const std::uint64_t least = *low;
        const auto bits = static_cast<unsigned>(std::bit_width(*high - least));
        if (bits == 0) {
            continue; // the same value in every row decides nothing
        }
        if (words.empty() || words.back().bits + bits > 64) {
            words.push_back({std::vector<std::uint64_t>(rows.size()), 0});
        }
        PackedWord& word = words.back();
        for (std::size_t i = 0; i < rows.size(); ++i) {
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
    if (words.empty()) {
        return;
    }
    // Least significant word first: each stable pass keeps the order the later words gave.
    std::vector<Item> items(rows.size());
    std::vector<Item> scratch;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        items[i] = {0, static_cast<std::uint32_t>(i), 0};
    }
    for (auto word = words.rbegin(); word != words.rend(); ++word) {
        for (Item& item : items) {
            item.key = word->values[item.pos];
        }
        radixSort(items, scratch, word->bits);
    }
    const std::vector<RowIndex> before(rows.begin(), rows.end());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = before[items[i].pos];
    }
}

} // namespace cartwell

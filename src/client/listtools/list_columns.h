#pragma once

#include "core/orm.h"
#include "core/row_sort.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

namespace cartwell {

// One designed column of a list: its header, its width, the text a cell shows and how the
// column sorts. The column's index in the table is the index sort keys and layouts use.
struct ListColumn {
    QString Header;
    int WidthPx = -1; // -1: the list's default width
    std::function<QString(RowIndex)> TextOf;
    SortColumn SortOf; // empty: the column never sorts
};

// Builds the column table of a list over the records a window owns. The getters keep a pointer
// to the array, not to the builder, and read it when the view asks: the array must outlive the
// model they are given to.
template <class Record> class TColumnTable {
public:
    using TextOperation = RawUtf8 (Record::*)() const;

    explicit TColumnTable(const TOrmObjArray<Record>& records) : records_(records) {}

    // Shown as stored, sorted byte-wise.
    TColumnTable& Text(const char* header, int widthPx, typename Record::Text Record::*field) {
        return add(
            header, widthPx,
            [records = &records_, field](RowIndex r) {
                const Record* record = at(*records, r);
                if (!record) {
                    return QString();
                }
                const std::string_view text = record->*field;
                return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
            },
            TextColumn([records = &records_, field](RowIndex r) -> std::string_view {
                const Record* record = at(*records, r);
                return record ? std::string_view(record->*field) : std::string_view();
            }));
    }

    // Sorted on the stored integer (IDs, counts, time stamps); shown in decimal or through the
    // record's own text operation.
    TColumnTable& Integer(const char* header, int widthPx, std::int64_t Record::*field,
                          TextOperation shown = nullptr) {
        return add(
            header, widthPx,
            [records = &records_, field, shown](RowIndex r) {
                const Record* record = at(*records, r);
                if (!record) {
                    return QString();
                }
                return shown ? QString::fromStdString((record->*shown)())
                             : QString::number(record->*field);
            },
            IntegerColumn([records = &records_, field](RowIndex r) -> std::int64_t {
                const Record* record = at(*records, r);
                return record ? record->*field : 0;
            }));
    }

    TColumnTable& Amount(const char* header, int widthPx, Currency Record::*field,
                         TextOperation shown) {
        return add(header, widthPx, shownBy(shown),
                   CurrencyColumn([records = &records_, field](RowIndex r) -> Currency {
                       const Record* record = at(*records, r);
                       return record ? record->*field : Currency{};
                   }));
    }

    // false before true; shown as one of two texts.
    TColumnTable& Flag(const char* header, int widthPx, bool Record::*field, const char* whenTrue,
                       const char* whenFalse) {
        return add(
            header, widthPx,
            [records = &records_, field, whenTrue, whenFalse](RowIndex r) {
                const Record* record = at(*records, r);
                if (!record) {
                    return QString();
                }
                return QString::fromUtf8(record->*field ? whenTrue : whenFalse);
            },
            BooleanColumn([records = &records_, field](RowIndex r) {
                const Record* record = at(*records, r);
                return record != nullptr && record->*field;
            }));
    }

    // Shown and sorted as the text the operation builds (dates a list compares as text).
    TColumnTable& Formatted(const char* header, int widthPx, TextOperation shown) {
        return add(header, widthPx, shownBy(shown),
                   BuiltTextColumn([records = &records_, shown](RowIndex r) {
                       const Record* record = at(*records, r);
                       return record ? (record->*shown)() : RawUtf8();
                   }));
    }

    std::vector<ListColumn> Take() { return std::move(columns_); }

private:
    static const Record* at(const TOrmObjArray<Record>& records, RowIndex r) {
        return r < records.size() ? records[r].get() : nullptr;
    }

    std::function<QString(RowIndex)> shownBy(TextOperation shown) const {
        return [records = &records_, shown](RowIndex r) {
            const Record* record = at(*records, r);
            return record ? QString::fromStdString((record->*shown)()) : QString();
        };
    }

    TColumnTable& add(const char* header, int widthPx, std::function<QString(RowIndex)> textOf,
                      SortColumn sortOf) {
        columns_.push_back(
            {QString::fromUtf8(header), widthPx, std::move(textOf), std::move(sortOf)});
        return *this;
    }

    const TOrmObjArray<Record>& records_;
    std::vector<ListColumn> columns_;
};

} // namespace cartwell

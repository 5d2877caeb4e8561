#pragma once

#include "currency.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace cartwell {

enum TSortOrder : std::uint8_t { soNone = 0, soAscending = 1, soDescending = 2 };

// One sort key: a header column, its order and the header arrow that goes with the order.
class TSortObj {
public:
    TSortObj(std::int32_t column, TSortOrder order);

    std::int32_t ImageIndex() const { return imageIndex_; }
    std::int32_t Column() const { return column_; }
    TSortOrder Direction() const { return direction_; }

    void SetDirection(TSortOrder order);
    void Toggle();

    // -1, 0 or 1 in the key's order; always 0 with soNone.
    std::int32_t CompareInt(std::int64_t a, std::int64_t b) const;
    std::int32_t CompareCurr(Currency a, Currency b) const;
    std::int32_t CompareBool(bool a, bool b) const;
    // Byte-wise over unsigned bytes, the shorter string first when one is a prefix of the other.
    std::int32_t CompareStr(std::string_view a, std::string_view b) const;

private:
    std::int32_t sign() const;

    std::int32_t imageIndex_ = -1;
    std::int32_t column_ = 0;
    TSortOrder direction_ = soNone;
};

// The sort keys of one list control, primary key first. Each column appears at most once and no
// key in the list is ever soNone.
class TSortList {
public:
    const std::vector<std::unique_ptr<TSortObj>>& Items() const { return items_; }

    // Plain header click: the column becomes the only key, toggling between the two orders.
    void SetColumn(std::int32_t column);
    // Ctrl header click: the column cycles through ascending, descending and removed.
    void AddColumn(std::int32_t column);

private:
    std::vector<std::unique_ptr<TSortObj>> items_;
};

} // namespace cartwell

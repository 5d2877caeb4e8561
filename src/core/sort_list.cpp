/*
 * Keeps the sort keys of a list in step with header clicks and compares values in a key's
 * direction. The comparisons reduce two values to -1, 0 or 1 and multiply that by the key's sign,
 * so one three-way test serves both orders and a key without an order returns 0 for any pair.
 * Direction changes go through SetDirection, which sets the arrow's image index together with the
 * order.
 */
#include "sort_list.h"

#include <algorithm>

namespace cartwell {

namespace {

template <class T> std::int32_t threeWay(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

TSortObj::TSortObj(std::int32_t column, TSortOrder order) : column_(column) {
    SetDirection(order);
}

void TSortObj::SetDirection(TSortOrder order) {
    direction_ = order;
    switch (order) {
    case soAscending:
        imageIndex_ = 0;
        break;
    case soDescending:
        imageIndex_ = 1;
        break;
    case soNone:
        imageIndex_ = -1;
        break;
    }
}

void TSortObj::Toggle() {
    switch (direction_) {
    case soNone:
        SetDirection(soAscending);
        break;
    case soAscending:
        SetDirection(soDescending);
        break;
    case soDescending:
        SetDirection(soNone);
        break;
    }
}

std::int32_t TSortObj::sign() const {
    switch (direction_) {
    case soAscending:
        return 1;
    case soDescending:
        return -1;
    case soNone:
        break;
    }
    return 0;
}

std::int32_t TSortObj::CompareInt(std::int64_t a, std::int64_t b) const {
    return sign() * threeWay(a, b);
}

std::int32_t TSortObj::CompareCurr(Currency a, Currency b) const {
    return sign() * threeWay(a.scaled, b.scaled);
}

std::int32_t TSortObj::CompareBool(bool a, bool b) const {
    return sign() * threeWay(static_cast<unsigned char>(a), static_cast<unsigned char>(b));
}

std::int32_t TSortObj::CompareStr(std::string_view a, std::string_view b) const {
    // char_traits<char> compares as unsigned char, so bytes >= 0x80 sort after ASCII.
    return sign() * threeWay(a.compare(b), 0);
}

void TSortList::SetColumn(std::int32_t column) {
    bool found = false;
    // Runs from the back, so an erase shifts only keys already visited. With keys 2 ascending and
    // 5 descending, a click on 5 erases 2 after 5 has been toggled to none and reset to ascending.
    for (auto i = items_.size(); i-- > 0;) {
        TSortObj& key = *items_[i];
        if (key.Column() == column) {
            key.Toggle();
            if (key.Direction() == soNone) {
                key.SetDirection(soAscending);
            }
            found = true;
        } else {
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    if (!found) {
        items_.push_back(std::make_unique<TSortObj>(column, soAscending));
    }
}

void TSortList::AddColumn(std::int32_t column) {
    const auto onColumn = [column](const auto& key) { return key->Column() == column; };
    if (std::none_of(items_.begin(), items_.end(), onColumn)) {
        // Enters as soNone because the toggle below takes it to ascending, the same step an
        // existing key goes through.
        items_.push_back(std::make_unique<TSortObj>(column, soNone));
    }
    for (auto i = items_.size(); i-- > 0;) {
        TSortObj& key = *items_[i];
        if (key.Column() != column) {
            continue;
        }
        key.Toggle();
        if (key.Direction() == soNone) {
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // The column occurs once, and after an erase the reference above is dangling, so the walk
        // ends here.
        break;
    }
}

} // namespace cartwell

#pragma once

#include "orm.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cartwell {

// One field's value as storage holds it: the bytes of a Text field, the integer of any other
// (Currency scaled by Currency::kScale, Boolean non-zero for true). Lets a listing be written
// straight from database rows without building the records first.
struct FieldValue {
    std::string_view text;
    std::int64_t integer = 0;
};

// Appends the record with this ID and these values (one per R::Fields(), in declared order) in
// exactly the bytes AppendRecordJson writes for the same record.
template <class R>
void AppendFieldValuesJson(std::string& out, TID id, std::span<const FieldValue> values);

} // namespace cartwell

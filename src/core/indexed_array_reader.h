#pragma once

// The fast way through a whole reply that is a list of records in the form our writers send:
// RowID first, then every field in declared order. simdjson's stage 1 finds the structural
// characters (and checks UTF-8 and the pairing of quotes); the records are then read straight
// from its index, without the On-Demand iterator. Internal to core.

#include "orm.h"
#include "record_arena.h"
#include "structural_index_room.h"

#include <cstddef>

#include <simdjson.h>

namespace cartwell {

template <class R>
concept ArenaRecord = requires(RecordArena& arena) {
    new (arena) R;
};

// True when the whole document is such an array and every value in it is one the fast path
// takes (texts in plain form or with escapes, integers of up to 18 digits, amounts of up to 14
// whole digits and 4 decimals): `records` then holds the list, as On-Demand reads it. False
// for any other document, valid or broken, with `records` untouched: the caller reads it with
// On-Demand, which gives the result or the error. The index is made in `room` when one is
// given, and left there for its next document; else in the calling thread's own.
template <ArenaRecord R>
bool ReadIndexedRecordArray(simdjson::padded_string_view json, TOrmObjArray<R>& records,
                            StructuralIndexRoom* room = nullptr);

} // namespace cartwell

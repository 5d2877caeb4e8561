#pragma once

// The fast way through a whole reply that is a list of records in the form our writers send:
// RowID first, then every field in declared order. simdjson's stage 1 finds the structural
// characters (and checks UTF-8 and the pairing of quotes); the records are then read straight
// from its index, without the On-Demand iterator. Internal to core.

#include "orm.h"
#include "record_arena.h"

#include <cstddef>
#include <span>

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
// On-Demand, which gives the result or the error.
template <ArenaRecord R>
bool ReadIndexedRecordArray(simdjson::padded_string_view json, TOrmObjArray<R>& records);

// Where the calling thread's next read of a document up to `bytes` long will write its
// structural positions, made ready now so that their pages can be faulted in before the document
// is whole; stage 1 otherwise faults them in one by one. Ranges of it given to prefault::add()
// must name its first byte as their owner: the reader claims them before the room moves or goes,
// and until then they may be faulted in while it reads. Empty when a document that long would
// not keep its index, or the room cannot be had.
std::span<std::byte> PrepareStructuralIndex(std::size_t bytes) noexcept;

} // namespace cartwell

#pragma once

#include <cstddef>

namespace cartwell::prefault {

// Fresh memory costs a page fault per page on its first write, a few microseconds each on
// this kind of machine: a 40 MB reply and the records made from it fault in over 20,000
// pages. A kept thread of its own faults them in ahead of their writer instead, while the
// writer waits for bytes from the network.

// Each lane is a kept thread of its own: its ranges are faulted in in the order they were
// added, beside the other lane's.
enum class Lane { First, Second };

// Queues the pages of [begin, begin + bytes) to be faulted in. `owner` names the job for
// claim(); until then the memory must stay allocated. False where the system cannot do it,
// and nothing is queued.
bool add(const void* owner, void* begin, std::size_t bytes, Lane lane = Lane::First);

// Drops the owner's queued ranges on every lane and waits for those being faulted in: after it
// the owner may move or free its memory.
void claim(const void* owner) noexcept;

// Whether the owner still has ranges queued or in progress, for tests.
bool pending(const void* owner) noexcept;

} // namespace cartwell::prefault

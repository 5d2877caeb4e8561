#pragma once

#include <cstddef>

namespace cartwell::prefault {

// Fresh memory costs a page fault per page on its first write, a few microseconds each on
// this kind of machine: a 40 MB reply and the records made from it fault in over 20,000
// pages. A kept thread of its own faults them in ahead of their writer instead, while the
// writer waits for bytes from the network.

// Queues the pages of [begin, begin + bytes) to be faulted in. `owner` names the job for
// claim(); until then the memory must stay allocated. False where the system cannot do it,
// and nothing is queued.
bool add(const void* owner, void* begin, std::size_t bytes);

// Drops the owner's queued ranges and waits for the one being faulted in, if any: after it
// the owner may move or free its memory.
void claim(const void* owner) noexcept;

// Whether the owner still has ranges queued or in progress, for tests.
bool pending(const void* owner) noexcept;

} // namespace cartwell::prefault

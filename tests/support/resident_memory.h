#pragma once

#include <cstddef>

namespace cartwell::test {

// The process's resident memory now and its peak so far (VmRSS, VmHWM), in bytes; 0 where
// /proc does not tell.
std::size_t ResidentBytes();
std::size_t PeakResidentBytes();

} // namespace cartwell::test

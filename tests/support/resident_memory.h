#pragma once

#include <cstddef>

namespace cartwell::test {

// The process's resident memory now and its peak so far (VmRSS, VmHWM), in bytes; 0 where
// /proc does not tell.
std::size_t ResidentBytes();
std::size_t PeakResidentBytes();

// A sanitizer's allocator keeps freed memory in quarantine, so resident figures of a sanitized
// build say nothing about what the program gives back.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) ||                         \
    __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedAllocator = true;
#else
inline constexpr bool kSanitizedAllocator = false;
#endif
#else
inline constexpr bool kSanitizedAllocator = false;
#endif

} // namespace cartwell::test

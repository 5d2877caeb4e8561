#include "core/page_prefault.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <sys/mman.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace cartwell {
namespace {

constexpr std::size_t kPageBytes = 4096;

// Fresh anonymous memory of its own, so no other allocation shares its pages.
struct Mapping {
    explicit Mapping(std::size_t bytes)
        : bytes(bytes), begin(static_cast<char*>(::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {}
    ~Mapping() { ::munmap(begin, bytes); }
    std::size_t residentPages() const {
        std::vector<unsigned char> pages(bytes / kPageBytes);
        ::mincore(begin, bytes, pages.data());
        std::size_t count = 0;
        for (unsigned char page : pages) {
            count += page & 1;
        }
        return count;
    }
    std::size_t bytes;
    char* begin;
};

bool settled(const void* owner) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (prefault::pending(owner)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(PagePrefaultTest, FaultsInTheWholePagesOfARangeAndLeavesItsBytesAlone) {
    for (const prefault::Lane lane : {prefault::Lane::First, prefault::Lane::Second}) {
        Mapping memory(64 * kPageBytes);
        memory.begin[5 * kPageBytes] = 'x';
        // From inside page 1 to inside page 40: pages 2 to 39 are whole.
        ASSERT_TRUE(prefault::add(&memory, memory.begin + kPageBytes + 100, 39 * kPageBytes, lane));
        ASSERT_TRUE(settled(&memory));
        EXPECT_EQ(memory.residentPages(), 38u);
        EXPECT_EQ(memory.begin[5 * kPageBytes], 'x');
        EXPECT_EQ(memory.begin[6 * kPageBytes], '\0');
    }
}

// One owner's ranges on both lanes: the claim drops and waits for both.
TEST(PagePrefaultTest, ClaimStopsTheOwnersWorkSoItsMemoryCanGo) {
    const int other = 0;
    auto memory = std::make_unique<Mapping>(std::size_t{256} << 20);
    Mapping kept(16 * kPageBytes);
    const std::size_t half = memory->bytes / 2;
    ASSERT_TRUE(prefault::add(memory.get(), memory->begin, half));
    ASSERT_TRUE(prefault::add(memory.get(), memory->begin + half, half, prefault::Lane::Second));
    ASSERT_TRUE(prefault::add(&other, kept.begin, kept.bytes, prefault::Lane::Second));
    prefault::claim(memory.get());
    EXPECT_FALSE(prefault::pending(memory.get()));
    EXPECT_LT(memory->residentPages(), memory->bytes / kPageBytes);
    memory.reset();               // unmapped at once: nothing touches it any more
    ASSERT_TRUE(settled(&other)); // another owner's range is still done
    EXPECT_EQ(kept.residentPages(), 16u);
}

} // namespace
} // namespace cartwell

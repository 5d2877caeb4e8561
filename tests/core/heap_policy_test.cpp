#include "core/platform.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace cartwell {
namespace {

// Whether the mapping holding address asks for huge pages ("hg" among its VmFlags).
bool inHugePageMapping(const void* address) {
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= target && target < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            return (line + " ").find(" hg ") != std::string::npos;
        }
    }
    return false;
}

// In a child of its own, since the policy is the whole process's and lasts for its life: the
// first list after start-up must be cut from the advised reservation, not from a mapping of its
// own or a heap that the reservation was trimmed from.
TEST(HeapPolicy, ListSizedAllocationAfterStartUpComesFromTheHugePageReservation) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
        GTEST_SKIP() << "the kernel has no transparent huge pages";
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::keepFreedMemoryForReuse();
        platform::reserveHeapForHugePages();
        constexpr std::size_t kListBytes = std::size_t{100} << 20;
        char* list = static_cast<char*>(std::malloc(kListBytes));
        // Its first bytes may share a 2 MB page with what the heap held before.
        ::_exit(list != nullptr && inHugePageMapping(list + kListBytes / 2) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace cartwell

/*
 * Reads the process's own memory figures from the Linux /proc status file, opened anew for each
 * call.
 */
#include "support/resident_memory.h"

#include <fstream>
#include <string>

namespace cartwell::test {

namespace {

std::size_t statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) {
            // stoull skips the blanks after the colon and stops before the unit: "VmRSS:   2048
            // kB" gives 2097152.
            return std::stoull(line.substr(field.size())) * 1024;
        }
    }
    return 0;
}

} // namespace

std::size_t ResidentBytes() {
    return statusKilobytes("VmRSS:");
}

std::size_t PeakResidentBytes() {
    return statusKilobytes("VmHWM:");
}

} // namespace cartwell::test

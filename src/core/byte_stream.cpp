/*
 * Two sinks for bytes, a file created on construction and a growing string in memory; both return
 * the count taken.
 */
#include "byte_stream.h"

#include <stdexcept>

namespace cartwell {

TFileStream::TFileStream(const std::string& fileName)
    : file_(platform::createFileExclusive(fileName)) {
    if (!file_.valid()) {
        throw std::runtime_error("Unable to create file \"" + fileName + "\"");
    }
}

std::size_t TFileStream::Write(const char* buffer, std::size_t count) {
    // A failed write reports 0, never a partial count.
    return file_.write(buffer, count) ? count : 0;
}

std::size_t TMemoryStream::Write(const char* buffer, std::size_t count) {
    bytes_.append(buffer, count);
    return count;
}

} // namespace cartwell

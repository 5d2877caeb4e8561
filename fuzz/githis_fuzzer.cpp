// The "GITHIS" revision history stream as the program reads it from its own file. A stream that
// reads encodes back to the same rows.

#include "core/revision_history.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cartwell;
    const RevisionHistory read = DecodeRevisionHistory({reinterpret_cast<const char*>(data), size});
    if (!read.error.empty()) {
        if (!read.rows.empty()) {
            std::fprintf(stderr, "rows kept from a rejected stream: %s\n", read.error.c_str());
            std::abort();
        }
        return 0;
    }
    const RevisionHistory again = DecodeRevisionHistory(EncodeRevisionHistory(read.rows));
    if (!again.error.empty() || again.rows != read.rows) {
        std::fprintf(stderr, "rows changed on their way back: %s\n", again.error.c_str());
        std::abort();
    }
    return 0;
}

// A program file as the ELF resource reader sees it: the embedded resources and the version
// block read from a file of any content.

#include "core/platform.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cartwell;
    static const fuzz::ScratchFile file("program");
    file.write({reinterpret_cast<const char*>(data), size});
    platform::readResource(file.path(), "GITHIS");
    platform::readVersionBlock(file.path());
    return 0;
}

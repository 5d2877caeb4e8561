// Config.json as the client loads it. Loading never throws; what it loaded saves as text that
// loads back to the same settings.

#include "core/config.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cartwell;
    static const fuzz::ScratchFile file("config");
    file.write({reinterpret_cast<const char*>(data), size});
    TConfig config("", "");
    config.Load(file.path());
    const std::string saved = config.ToJson();

    file.write(saved);
    TConfig again("", "");
    again.Load(file.path());
    if (again.ToJson() != saved) {
        std::fprintf(stderr, "settings changed on reload:\n%s\n%s\n", saved.c_str(),
                     again.ToJson().c_str());
        std::abort();
    }
    return 0;
}

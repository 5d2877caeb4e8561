// The update INI as it comes from the maker's web server.

#include "core/ini_file.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cartwell;
    // Every return value below is dropped; the reads are run for what they do on odd text, not for
    // what they answer.
    fuzz::Input input(data, size);
    const TIniFile ini = TIniFile::Parse(input.rest());
    // The names the update check reads, and the first ones the input itself spells.
    ini.ReadInteger("VersInfo", "Major", 0);
    ini.ReadString("Linux64", "FileName", "");
    ini.ReadInt64("Linux64", "FileSize", 0);
    const std::string_view text = input.rest();
    const std::size_t open = text.find('[');
    // Each search starts where the one before it stopped, so open < close < equals whenever all
    // three are found and no length below can go negative. A start of 0 after a miss is harmless,
    // as the condition then skips the reads.
    const std::size_t close = text.find(']', open == std::string_view::npos ? 0 : open);
    const std::size_t equals = text.find('=', close == std::string_view::npos ? 0 : close);
    if (open != std::string_view::npos && close != std::string_view::npos &&
        equals != std::string_view::npos) {
        const std::string_view section = text.substr(open + 1, close - open - 1);
        // For "[A]\nk=1" the marks are 0, 2 and 5, the line break is at 3, and the key is the one
        // character from 4, "k".
        const std::size_t lineStart = text.rfind('\n', equals);
        const std::size_t keyStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
        const std::string_view key = text.substr(keyStart, equals - keyStart);
        ini.ReadString(section, key, "");
        ini.ReadInteger(section, key, 0);
        ini.ReadInt64(section, key, 0);
    }
    return 0;
}

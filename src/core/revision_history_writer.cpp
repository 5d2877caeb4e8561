// The build's writer of the revision history stream (cmake/CartwellRevisionHistory.cmake):
// reads the output of git log from a file and writes the stream, touching the stream file only
// when its content changes, so the program is relinked only then.
#include "platform.h"
#include "revision_history.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s GIT_LOG_OUTPUT STREAM_FILE\n", argv[0]);
        return 2;
    }
    constexpr std::size_t kMaxLogBytes = std::size_t{1} << 30;
    const auto log = cartwell::platform::readWholeFile(argv[1], kMaxLogBytes);
    if (!log) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const auto rows = cartwell::RevisionRowsFromGitLog(*log);
    if (!rows) {
        std::fprintf(stderr, "%s: %s is not the git log output it expects\n", argv[0], argv[1]);
        return 1;
    }
    const std::string stream = cartwell::EncodeRevisionHistory(*rows);
    if (cartwell::platform::readWholeFile(argv[2], stream.size()) == stream) {
        return 0;
    }
    if (!cartwell::platform::writeFileReplacing(argv[2], stream)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}

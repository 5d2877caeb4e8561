/*
 * Makes a uniquely named folder for a test and deletes it with its contents afterwards, swapping
 * HOME for the same span on request.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace cartwell::test {

TempDir::TempDir(bool setHome) : setHome_(setHome) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "cartwell-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern holds the real name only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
    if (setHome_) {
        if (const char* home = std::getenv("HOME")) {
            hadHome_ = true;
            oldHome_ = home;
        }
        setenv("HOME", path_.c_str(), 1);
    }
}

TempDir::~TempDir() {
    if (setHome_) {
        if (hadHome_) {
            setenv("HOME", oldHome_.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace cartwell::test

// Stands in for a setup program: writes "<its own path>.ran" with the number of arguments it got
// and the descriptors above 2 it found open, then ends.
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    std::string descriptors;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && std::stoi(name) > 2 && std::stoi(name) != own) {
                descriptors += " " + name;
            }
        }
        ::closedir(dir);
    }
    const std::string marker = std::string(argv[0]) + ".ran";
    std::ofstream(marker + ".part")
        << "arguments " << argc - 1 << "\ndescriptors" << descriptors << "\n";
    // Appears complete or not at all.
    return std::rename((marker + ".part").c_str(), marker.c_str()) == 0 ? 0 : 1;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The few operating-system services the client needs, behind one interface: platform_linux.cpp
// and platform_windows.cpp implement it. Every path here is UTF-8 text.
namespace cartwell::platform {

#ifdef _WIN32
inline constexpr char kPathDelimiter = '\\';
#else
inline constexpr char kPathDelimiter = '/';
#endif

// UTF-8 text to a path and back; on Windows std::filesystem would otherwise use the code page.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

// The current user's profile folder as the system reports it (Linux: $HOME, else the password
// database; Windows: the shell's profile folder, created if missing). Empty when unknown.
std::string profileFolder();

// The folder for downloads, ending with a delimiter: TEMP, else TMP, else the system's own
// (Windows: GetTempPath; Linux: TMPDIR, else /tmp).
std::string tempFolder();

// A file this program created or opened; closed with the object.
class OwnFile {
public:
    OwnFile() = default;
    explicit OwnFile(std::intptr_t handle) : handle_(handle) {}
    ~OwnFile() { close(); }
    OwnFile(OwnFile&& other) noexcept : handle_(other.release()) {}
    OwnFile& operator=(OwnFile&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.release();
        }
        return *this;
    }
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;

    bool valid() const { return handle_ != -1; }
    std::intptr_t native() const { return handle_; }
    // Writes all of it; false on any error.
    bool write(const char* data, std::size_t size);
    // Up to size bytes from the current position; 0 at the end, -1 on an error.
    std::ptrdiff_t read(char* data, std::size_t size);
    bool close();

private:
    std::intptr_t release() noexcept {
        const std::intptr_t handle = handle_;
        handle_ = -1;
        return handle;
    }
    std::intptr_t handle_ = -1; // a descriptor on Linux, a HANDLE on Windows
};

// Removes the file at path: a link itself, never what it points to. True when nothing is
// there afterwards.
bool removeFile(const std::string& path);

// The temporary folder may be shared with other users: this removes whatever is at path and
// creates a new file there exclusively, owner-only, never through a link planted in its place.
// Invalid when that fails.
OwnFile createFileExclusive(const std::string& path);

// Opens path for reading when it is a regular file of the current user that nobody else may
// write, not through a link. Invalid otherwise.
OwnFile openOwnFileForReading(const std::string& path);

// Lets the owner run the file (what a downloaded setup needs before it is started).
bool makeOwnerExecutable(const OwnFile& file);

// Whether path names the very file that is open, not following a link.
bool namesSameFile(const std::string& path, const OwnFile& file);

// Starts program with no arguments and this program's environment, inheriting no descriptors
// or handles, and does not wait for it. False when it could not be started.
bool startProgram(const std::string& program);

// Keeps memory that the program frees for its next use instead of handing it back to the system
// at once. The lists are freed and fetched again in one piece, tens of megabytes at a time;
// returning that memory only to fault it in again costs as much as decoding it.
void keepFreedMemoryForReuse();

// Faults in the pages of [begin, begin + bytes) as a write would, without changing a byte, so
// it may run beside the memory's writer. False where the system cannot (the caller then lets
// the writer fault them in).
bool prefaultForWrite(void* begin, std::size_t bytes);

// The running program's own file. Empty when it cannot be determined.
std::string ownProgramPath();

// Creates folder and any missing parents. The last folder, when created here, is readable by
// its owner only. Returns whether the folder exists afterwards.
bool createFolders(const std::string& folder);

// The whole content of a regular file; nothing when it is missing, unreadable or larger than
// maxBytes.
std::optional<std::string> readWholeFile(const std::string& file, std::size_t maxBytes);

// Replaces file with bytes in one step: a temporary file in the same folder, readable by its
// owner only, is written, flushed and renamed over it. On any failure the old file stays and
// the temporary one is removed.
bool writeFileReplacing(const std::string& file, std::string_view bytes);

// A named resource embedded in a program file: a RCDATA resource on Windows, the ELF section
// ".cwres.<name>" on Linux. Nothing when it is absent or the file is not a readable program.
std::optional<std::string> readResource(const std::string& programFile, std::string_view name);
std::optional<std::string> readOwnResource(std::string_view name);

// A program file's version block: its fixed version numbers and the string table of its first
// translation.
struct VersionBlock {
    std::uint32_t fileVersionMs = 0; // major << 16 | minor
    std::uint32_t fileVersionLs = 0; // revision << 16 | build
    std::uint32_t productVersionMs = 0;
    std::uint32_t productVersionLs = 0;
    std::map<std::string, std::string, std::less<>> strings;
};

// Nothing when the file carries no version block.
std::optional<VersionBlock> readVersionBlock(const std::string& programFile);
std::optional<VersionBlock> readOwnVersionBlock();

#ifdef _WIN32
// Whether the user has set applications to dark: Windows 10 1809 (build 17763) or later, and
// the number 0 as AppsUseLightTheme in the current user's key
// Software\Microsoft\Windows\CurrentVersion\Themes\Personalize. Anything else, a missing
// value included, is light.
bool appsUseDarkMode();
#endif

#ifndef _WIN32
// Linux has no version block of its own, so ours is the resource "VERSION" (section
// ".cwres.VERSION"), generated by cmake/CartwellVersion.cmake in this layout, integers
// little-endian:
//
//   offset  size  content
//   0       4     "CWVB"
//   4       4     layout version, 1; a changed layout gets a new number
//   8       4     file version, most significant half (major << 16 | minor)
//   12      4     file version, least significant half (revision << 16 | build)
//   16      4     product version, most significant half
//   20      4     product version, least significant half
//   24      ...   string table: pairs of NUL-terminated UTF-8 name and value, ended by an
//                 empty name; bytes after it are padding
//
// Anything else (wrong magic or layout version, a cut string table) reads as no block.
inline constexpr std::string_view kVersionResourceName = "VERSION";
std::optional<VersionBlock> decodeVersionBlock(std::string_view bytes);
#endif

} // namespace cartwell::platform

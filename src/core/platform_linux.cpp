/*
 * Implements the platform services with Linux system calls. The read and write helpers repeat a
 * call that a signal interrupted, and services report failure through false, an empty value or an
 * invalid file object. Resources are read by walking a program's ELF section table: readResource
 * builds the section name, readElfSection checks the file and picks the 32-bit or 64-bit layout,
 * and findSection locates the bytes. Version blocks take the same path and then go through
 * decodeVersionBlock.
 */
#include "platform.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace cartwell::platform {

namespace {

// Closes a descriptor opened inside this code at the end of its scope. Copying is forbidden
// because two owners would close the same number, which by then may belong to another file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    bool close() {
        // The member is cleared first, so a second close, from the destructor for instance, does
        // nothing and returns true.
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Reads exactly size bytes or fails, also when the file ends early; pread leaves the file position
// alone, so ranges may be read in any order.
bool readAt(int fd, std::uint64_t offset, void* out, std::size_t size) {
    auto* cursor = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = ::pread(fd, cursor, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        cursor += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Whether [offset, offset + size) lies inside a file of fileSize bytes, without overflow.
bool fitsInFile(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    // Subtracting after the first test avoids offset + size, which could wrap: in a 100-byte file,
    // offset 90 leaves room for 10.
    return offset <= fileSize && size <= fileSize - offset;
}

std::optional<std::string> readRange(int fd, std::uint64_t offset, std::uint64_t size,
                                     std::uint64_t fileSize) {
    // The range is checked before the string is allocated, so a false size in the file cannot ask
    // for more memory than the file has bytes.
    if (!fitsInFile(offset, size, fileSize)) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!readAt(fd, offset, bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    return bytes;
}

// Every field is checked against the real file size before use, so a cut or hostile file
// ends in "not present" rather than a wild read.
template <class Ehdr, class Shdr>
std::optional<std::string> findSection(int fd, std::uint64_t fileSize, std::string_view wanted) {
    Ehdr header;
    if (fileSize < sizeof header || !readAt(fd, 0, &header, sizeof header)) {
        return std::nullopt;
    }
    const std::uint64_t tableOffset = header.e_shoff;
    const std::uint64_t entrySize = header.e_shentsize;
    // The entry size comes from the file and may be larger than Shdr but not smaller, because
    // sectionAt copies a whole Shdr from each entry.
    if (tableOffset == 0 || entrySize < sizeof(Shdr) ||
        !fitsInFile(tableOffset, entrySize, fileSize)) {
        return std::nullopt;
    }
    auto sectionAt = [&](const std::string& table, std::uint64_t index) {
        Shdr section;
        // Entries are copied out since the string's bytes need not be aligned for a Shdr.
        std::memcpy(&section, table.data() + index * entrySize, sizeof section);
        return section;
    };

    // With many sections the real count and name-table index live in section 0.
    std::uint64_t count = header.e_shnum;
    std::uint64_t namesIndex = header.e_shstrndx;
    if (count == 0 || namesIndex == SHN_XINDEX) {
        const auto first = readRange(fd, tableOffset, entrySize, fileSize);
        if (!first) {
            return std::nullopt;
        }
        const Shdr zero = sectionAt(*first, 0);
        count = count == 0 ? zero.sh_size : count;
        namesIndex = namesIndex == SHN_XINDEX ? zero.sh_link : namesIndex;
    }
    // Dividing the remaining bytes by the entry size bounds count without a multiplication that
    // could overflow. With 1000 bytes after the table offset and 64-byte entries, at most 15
    // sections are accepted.
    if (count == 0 || namesIndex >= count || count > (fileSize - tableOffset) / entrySize) {
        return std::nullopt;
    }
    const auto table = readRange(fd, tableOffset, count * entrySize, fileSize);
    if (!table) {
        return std::nullopt;
    }
    const Shdr namesSection = sectionAt(*table, namesIndex);
    if (namesSection.sh_type != SHT_STRTAB) {
        return std::nullopt;
    }
    const auto names = readRange(fd, namesSection.sh_offset, namesSection.sh_size, fileSize);
    if (!names) {
        return std::nullopt;
    }

    for (std::uint64_t index = 0; index < count; ++index) {
        const Shdr section = sectionAt(*table, index);
        // A name offset outside the name table, or a name without its ending NUL, costs only this
        // section; the search goes on.
        if (section.sh_name >= names->size()) {
            continue;
        }
        const std::size_t end = names->find('\0', section.sh_name);
        if (end == std::string::npos) {
            continue;
        }
        const std::string_view name(names->data() + section.sh_name, end - section.sh_name);
        if (name != wanted) {
            continue;
        }
        // Such a section has a size but no bytes in the file, so there is nothing to read.
        if (section.sh_type == SHT_NOBITS) {
            return std::nullopt;
        }
        return readRange(fd, section.sh_offset, section.sh_size, fileSize);
    }
    return std::nullopt;
}

std::optional<std::string> readElfSection(const std::string& file, std::string_view wanted) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    unsigned char ident[EI_NIDENT];
    // The first 16 bytes have the same layout in both classes, so they can be checked before the
    // header type is known.
    if (fileSize < sizeof ident || !readAt(fd.get(), 0, ident, sizeof ident) ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_VERSION] != EV_CURRENT) {
        return std::nullopt;
    }
    // Only files of our own byte order: we read the headers as they lie in memory.
    constexpr unsigned char hostData =
        std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != hostData) {
        return std::nullopt;
    }
    switch (ident[EI_CLASS]) {
    case ELFCLASS64:
        return findSection<Elf64_Ehdr, Elf64_Shdr>(fd.get(), fileSize, wanted);
    case ELFCLASS32:
        return findSection<Elf32_Ehdr, Elf32_Shdr>(fd.get(), fileSize, wanted);
    default:
        return std::nullopt;
    }
}

std::uint32_t readLe32(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The cast to unsigned char prevents sign extension of bytes from 0x80 up. Bytes 01 02 00
        // 00 give 1 + 2 * 256 = 513. The caller makes sure that four bytes are there.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i]))
                 << (8 * i);
    }
    return value;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace

std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string pathToUtf8(const std::filesystem::path& path) {
    return path.string();
}

std::string profileFolder() {
    if (std::string home = environment("HOME"); !home.empty()) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return {};
    }
    return found->pw_dir;
}

std::string tempFolder() {
    std::string folder;
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
        folder = environment(name);
        if (!folder.empty()) {
            break;
        }
    }
    if (folder.empty()) {
        folder = "/tmp";
    }
    if (folder.back() != kPathDelimiter) {
        folder.push_back(kPathDelimiter);
    }
    return folder;
}

bool OwnFile::write(const char* data, std::size_t size) {
    return valid() && writeAll(static_cast<int>(handle_), std::string_view(data, size));
}

std::ptrdiff_t OwnFile::read(char* data, std::size_t size) {
    if (!valid()) {
        return -1;
    }
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), data, size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

bool OwnFile::close() {
    const std::intptr_t handle = release();
    return handle == -1 || ::close(static_cast<int>(handle)) == 0;
}

bool removeFile(const std::string& path) {
    // A name that was already missing counts as removed, so createFileExclusive can call this
    // first in any case.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

OwnFile createFileExclusive(const std::string& path) {
    if (!removeFile(path)) {
        return OwnFile();
    }
    // If something appears at path after the removal, O_EXCL makes the open fail instead of using
    // it; the -1 then gives an invalid OwnFile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return OwnFile(fd);
}

OwnFile openOwnFileForReading(const std::string& path) {
    OwnFile file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // The tests use the open descriptor, not the path, so they describe the file that will be
    // read. Mode 0644 passes; 0664 has the group write bit, 0664 & 022 = 020, and is refused.
    if (!file.valid() || ::fstat(static_cast<int>(file.native()), &info) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
        return OwnFile();
    }
    ::posix_fadvise(static_cast<int>(file.native()), 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

bool makeOwnerExecutable(const OwnFile& file) {
    // 0700 replaces all permission bits, so group and others lose any they had.
    return file.valid() && ::fchmod(static_cast<int>(file.native()), 0700) == 0;
}

bool namesSameFile(const std::string& path, const OwnFile& file) {
    struct stat named {};
    struct stat open {};
    // lstat reports a link as a link, which then fails the regular-file test; device and inode
    // together identify one file within the system.
    return file.valid() && ::lstat(path.c_str(), &named) == 0 &&
           ::fstat(static_cast<int>(file.native()), &open) == 0 && S_ISREG(named.st_mode) &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool startProgram(const std::string& program) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // Descriptors a library opened without O_CLOEXEC would leak into the child otherwise.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Our threads' blocked signals and our own session are no business of the setup, which
    // keeps running after we end.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Signal handlers do not survive the start of another program but ignored signals do, so all
    // are set back to their default.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    std::string argv0 = program;
    char* argv[] = {argv0.data(), nullptr};
    pid_t child = 0;
    const int result = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
}

std::string ownProgramPath() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) {
            return {};
        }
        // readlink cuts a long path without notice, so a result that fills the buffer may be
        // incomplete and is read again with double the size, 256, then 512.
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool createFolders(const std::string& folder) {
    std::string path = folder;
    // Trailing delimiters go, so the last folder is created by the final mkdir with mode 0700 and
    // not as a parent; a lone "/" stays.
    while (path.size() > 1 && path.back() == kPathDelimiter) {
        path.pop_back();
    }
    struct stat info {};
    if (path.empty()) {
        return false;
    }
    if (::stat(path.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    // The search starts at 1 to skip a leading delimiter: for /a/b/c the loop creates /a and /a/b.
    // Errors are ignored here because the stat at the end decides.
    for (std::size_t slash = path.find(kPathDelimiter, 1); slash != std::string::npos;
         slash = path.find(kPathDelimiter, slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0777); // an existing parent is fine
    }
    if (::mkdir(path.c_str(), 0700) == 0) {
        ::chmod(path.c_str(), 0700); // whatever the umask
    }
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> readWholeFile(const std::string& file, std::size_t maxBytes) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        // Reads until the end rather than relying on st_size, which may be out of date by then; a
        // file of exactly maxBytes is accepted.
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return bytes;
        }
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            return std::nullopt; // grew while we read it
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

bool writeFileReplacing(const std::string& file, std::string_view bytes) {
    // mkostemp replaces the six X in this string with a unique ending. The same folder keeps the
    // rename within one file system.
    std::string temporary = file + ".tmp-XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    // The chain stops at the first failure. The bytes are flushed before the rename, so the target
    // name does not come to refer to content that has not reached the disk.
    const bool written = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), bytes) &&
                         ::fsync(fd.get()) == 0 && fd.close() &&
                         ::rename(temporary.c_str(), file.c_str()) == 0;
    if (!written) {
        fd.close();
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable; the new content is already on disk.
    const std::size_t slash = file.rfind(kPathDelimiter);
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failed folder flush does not change the result, since the file is already replaced.
    if (dir.valid()) {
        ::fsync(dir.get());
    }
    return true;
}

std::optional<std::string> readResource(const std::string& programFile, std::string_view name) {
    if (name.empty()) {
        return std::nullopt;
    }
    return readElfSection(programFile, ".cwres." + std::string(name));
}

std::optional<std::string> readOwnResource(std::string_view name) {
    // The link, not the path it names: it stays valid when the file is replaced while we run.
    return readResource("/proc/self/exe", name);
}

std::optional<VersionBlock> decodeVersionBlock(std::string_view bytes) {
    constexpr std::size_t kHeaderBytes = 24;
    if (bytes.size() < kHeaderBytes || bytes.substr(0, 4) != "CWVB" || readLe32(bytes, 4) != 1) {
        return std::nullopt;
    }
    VersionBlock block;
    block.fileVersionMs = readLe32(bytes, 8);
    block.fileVersionLs = readLe32(bytes, 12);
    block.productVersionMs = readLe32(bytes, 16);
    block.productVersionLs = readLe32(bytes, 20);
    std::size_t pos = kHeaderBytes;
    for (;;) {
        const std::size_t keyEnd = bytes.find('\0', pos);
        if (keyEnd == std::string_view::npos) {
            return std::nullopt;
        }
        // An empty name ends the table: "A", NUL, "x", NUL, NUL from offset 24 stores A = x, moves
        // pos to 28 and stops there.
        if (keyEnd == pos) {
            return block;
        }
        const std::size_t valueEnd = bytes.find('\0', keyEnd + 1);
        if (valueEnd == std::string_view::npos) {
            return std::nullopt;
        }
        // emplace keeps the first value if a name occurs twice.
        block.strings.emplace(bytes.substr(pos, keyEnd - pos),
                              bytes.substr(keyEnd + 1, valueEnd - keyEnd - 1));
        pos = valueEnd + 1;
    }
}

std::optional<VersionBlock> readVersionBlock(const std::string& programFile) {
    const auto bytes = readResource(programFile, kVersionResourceName);
    return bytes ? decodeVersionBlock(*bytes) : std::nullopt;
}

void keepFreedMemoryForReuse() {
    // Free memory at the top of the heap is given back only beyond 512 MB, and requests below 32
    // MB come from the heap rather than from mappings that free would undo at once.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024); // the largest the allocator allows
}

// begin must be page-aligned, as mincore and madvise demand; zero bytes succeed at once.
bool prefaultForWrite(void* begin, std::size_t bytes) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; older kernels refuse it
#endif
    // Pages already in memory (a buffer or heap block used before) are passed over: walking
    // them again measured a fifth of the cost of faulting them in, asking mincore a hundredth.
    constexpr std::size_t kPageBytes = 4096;
    constexpr std::size_t kChunkPages = 256;
    unsigned char resident[kChunkPages];
    char* at = static_cast<char*>(begin);
    char* const end = at + bytes;
    while (at < end) {
        const std::size_t chunk =
            std::min(static_cast<std::size_t>(end - at), kChunkPages * kPageBytes);
        // mincore fills one byte per page and counts a partial last page: 5000 bytes are 2 pages.
        const std::size_t pages = (chunk + kPageBytes - 1) / kPageBytes;
        const bool inMemory = ::mincore(at, chunk, resident) == 0 &&
                              std::all_of(resident, resident + pages,
                                          [](unsigned char page) { return (page & 1) != 0; });
        // One missing page is enough to populate the whole chunk; if mincore fails, madvise is
        // still tried.
        if (!inMemory && ::madvise(at, chunk, MADV_POPULATE_WRITE) != 0) {
            return false;
        }
        at += chunk;
    }
    return true;
}

std::optional<VersionBlock> readOwnVersionBlock() {
    const auto bytes = readOwnResource(kVersionResourceName);
    return bytes ? decodeVersionBlock(*bytes) : std::nullopt;
}

} // namespace cartwell::platform

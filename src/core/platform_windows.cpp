/*
 * Does the program's file, process, resource and version work through Win32 calls while its
 * callers see only UTF-8 text. widen and narrow convert at the border, and both answer failure
 * with an empty string, which several functions then test for. createFileExclusive and
 * openOwnFileForReading hand out an OwnFile, which carries the HANDLE as an integer with -1 for
 * none; readWholeFile and writeFileReplacing handle a file's content in a single call. Failures
 * come back as false, an empty string, an empty OwnFile or nullopt, and the calls share no
 * changing state.
 */
#include "platform.h"

#include <array>
#include <climits>
#include <system_error>
#include <vector>

// windows.h must come first: the shell and version headers use its types.
// clang-format off
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <winver.h>
// clang-format on

namespace cartwell::platform {

namespace {

// The names a version block's string table may hold; Windows looks strings up by name only.
constexpr std::array<std::string_view, 12> kVersionStringNames = {
    "Comments",     "CompanyName",    "FileDescription", "FileVersion",
    "InternalName", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
    "PrivateBuild", "ProductName",    "ProductVersion",  "SpecialBuild",
};

// The first call only measures and the second fills a string of exactly that size. The length is
// passed in, so no terminator is counted: the two UTF-8 bytes of "é" give one wide character. With
// flags 0, malformed UTF-8 becomes replacement characters instead of an error.
std::wstring widen(std::string_view text) {
    // The API takes an int length and treats 0 as an error, so both ends of the range are turned
    // away before the cast.
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (size <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), size);
    return wide;
}

// Mirror of widen, with the same two calls and the same empty result for empty, oversized or
// failed input.
std::string narrow(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// Owns one kernel handle and closes it on destruction. Both null and INVALID_HANDLE_VALUE count as
// holding nothing, because Win32 calls differ in which one they return on failure.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    bool close() {
        const HANDLE handle = handle_;
        // Cleared before closing, so a second close() or the destructor finds nothing left to
        // close and the handle value is not closed twice.
        handle_ = INVALID_HANDLE_VALUE;
        return handle == INVALID_HANDLE_VALUE || handle == nullptr || ::CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

// An unset variable and an empty one both give an empty string.
std::wstring environment(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return {};
    }
    // The measuring call counts the terminator and the filling call does not: for a value of 4
    // characters, size is 5 and written is 4, hence the resize below.
    std::wstring value(size, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(name, value.data(), size);
    // A result of size or more means the variable grew between the two calls, so the buffer does
    // not hold the value.
    if (written == 0 || written >= size) {
        return {};
    }
    value.resize(written);
    return value;
}

// Returns true only when every byte was taken; on failure, part of the data may already be in the
// file. Empty input succeeds without a call.
bool writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile counts in a DWORD, so larger data goes out in pieces of at most 1 GiB; 2.5 GiB
        // takes at least three rounds.
        const DWORD chunk =
            bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        // A successful call that wrote nothing is treated as a failure, or the loop would never
        // end.
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        // Advances by what was really written, which may be less than the chunk.
        bytes.remove_prefix(written);
    }
    return true;
}

std::optional<std::string> resourceOf(HMODULE module, std::string_view name) {
    const std::wstring wideName = widen(name);
    if (wideName.empty()) {
        return std::nullopt;
    }
    // RT_RCDATA, spelled wide whatever UNICODE says.
    HRSRC info = ::FindResourceW(module, wideName.c_str(), MAKEINTRESOURCEW(10));
    if (info == nullptr) {
        return std::nullopt;
    }
    const DWORD size = ::SizeofResource(module, info);
    HGLOBAL loaded = ::LoadResource(module, info);
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (data == nullptr && size != 0) {
        return std::nullopt;
    }
    // The data lies inside the mapped module, so it is copied here; readResource unloads the
    // module right after this returns.
    return std::string(static_cast<const char*>(data), size);
}

// Gives exactly four digits with leading zeros, as the string table's key needs. Filled from the
// right: 0x0409 puts down 9, 0, 4, 0 and reads "0409".
std::wstring hex4(WORD value) {
    constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text(4, L'0');
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value = static_cast<WORD>(value >> 4);
    }
    return text;
}

// The build the system really runs: GetVersionEx reports what the manifest claims support for.
DWORD windowsBuildNumber() {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    // ntdll is mapped into every Windows process, so its handle can be looked up without loading
    // it and needs no freeing.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto rtlGetVersion =
        ntdll != nullptr ? reinterpret_cast<RtlGetVersionFunction>(
                               reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                         : nullptr;
    OSVERSIONINFOW info{};
    // The size field tells the call which structure it was given and must be set before it.
    info.dwOSVersionInfoSize = sizeof info;
    if (rtlGetVersion == nullptr || rtlGetVersion(&info) != 0) {
        return 0;
    }
    // Turns other major versions into the ends of the range, so a caller can compare against a
    // Windows 10 build alone: 6.3 gives 0 and is below any such build, 11 would give MAXDWORD and
    // be above.
    if (info.dwMajorVersion != 10) {
        return info.dwMajorVersion > 10 ? MAXDWORD : 0; // Windows 11 still reports 10
    }
    return info.dwBuildNumber;
}

} // namespace

// Goes through u8string because a path built from plain char text on Windows would be read in the
// active code page, garbling non-ASCII names.
std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Reverse of pathFromUtf8; path.string() would convert to the active code page instead of UTF-8.
std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string profileFolder() {
    PWSTR path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_CREATE, nullptr, &path);
    // narrow makes its own copy, so the shell's buffer can be freed on the next line. Failure
    // gives an empty string.
    std::string folder = SUCCEEDED(result) && path != nullptr ? narrow(path) : std::string();
    ::CoTaskMemFree(path); // owed even when the call failed
    return folder;
}

// Tries TEMP, then TMP, then asks Windows; the result ends in a separator, so a file name can be
// appended directly.
std::string tempFolder() {
    std::wstring folder = environment(L"TEMP");
    if (folder.empty()) {
        folder = environment(L"TMP");
    }
    if (folder.empty()) {
        wchar_t buffer[MAX_PATH + 1];
        const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
        // When the buffer is too small, the call returns the size it needs rather than a length,
        // so anything above MAX_PATH means the buffer was not filled.
        if (length > 0 && length <= MAX_PATH) {
            folder.assign(buffer, length);
        }
    }
    // An empty folder stays empty: a lone backslash would name the root of the current drive.
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') {
        folder.push_back(L'\\');
    }
    return narrow(folder);
}

bool OwnFile::write(const char* data, std::size_t size) {
    return valid() && writeAll(reinterpret_cast<HANDLE>(handle_), std::string_view(data, size));
}

// Gives the number of bytes read, which may be less than asked for, 0 at the end of the file and
// -1 on failure. One call reads at most 1 GiB, so callers must loop until 0.
std::ptrdiff_t OwnFile::read(char* data, std::size_t size) {
    DWORD read = 0;
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!valid() || !::ReadFile(reinterpret_cast<HANDLE>(handle_), data, chunk, &read, nullptr)) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>(read);
}

// Reports whether closing worked; having no file open counts as success.
bool OwnFile::close() {
    const std::intptr_t handle = release();
    return handle == -1 || ::CloseHandle(reinterpret_cast<HANDLE>(handle)) != 0;
}

// Success means the name is free afterwards, so a file or folder that was not there also gives
// true. createFileExclusive relies on this for a first run.
bool removeFile(const std::string& path) {
    const std::wstring wide = widen(path);
    if (wide.empty()) {
        return false;
    }
    if (::DeleteFileW(wide.c_str())) {
        return true;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Clears a leftover file first, then insists on creating a new one. The handle can only write, and
// with share mode 0 no other open succeeds until it is closed.
OwnFile createFileExclusive(const std::string& path) {
    if (!removeFile(path)) {
        return OwnFile();
    }
    // CREATE_NEW fails on anything already there, a planted link included. The temporary folder
    // is the user's own, so the file inherits an owner-only ACL.
    const HANDLE handle = ::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    return OwnFile(handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(handle));
}

// Opens only a plain disk file. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its
// target, so the attribute test below can see and refuse it.
OwnFile openOwnFileForReading(const std::string& path) {
    // No FILE_SHARE_WRITE or FILE_SHARE_DELETE: nobody changes or replaces it while it is open.
    const HANDLE handle = ::CreateFileW(
        widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    OwnFile file(handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(handle));
    BY_HANDLE_FILE_INFORMATION info{};
    // The checks ask the open handle rather than the path, so they describe the very file that
    // will be read, even if the name changes meanwhile. Pipes, devices, links and folders are
    // refused.
    if (!file.valid() || ::GetFileType(handle) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return OwnFile();
    }
    return file;
}

// Changes nothing on disk; the answer only says whether a file is open.
bool makeOwnerExecutable(const OwnFile& file) {
    return file.valid(); // a file of ours may be run already
}

// Compares volume serial number and file index, so different spellings of a path, or two hard
// links, match. A file still held open by createFileExclusive gives false, because its share mode
// makes the second open fail.
bool namesSameFile(const std::string& path, const OwnFile& file) {
    // Kept open through the comparison: a file index identifies a file only while that file exists
    // and can be reused after a delete.
    const OwnFile named = openOwnFileForReading(path);
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return named.valid() && file.valid() &&
           ::GetFileInformationByHandle(reinterpret_cast<HANDLE>(named.native()), &a) &&
           ::GetFileInformationByHandle(reinterpret_cast<HANDLE>(file.native()), &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// True means the process was created, not that it ran well; nothing waits for it. Naming the
// program separately from the command line keeps a path with spaces from being split.
bool startProgram(const std::string& program) {
    const std::wstring application = widen(program);
    if (application.empty()) {
        return false;
    }
    // The command line is the quoted program alone; CreateProcessW may write into it.
    std::wstring commandLine = L"\"" + application + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag wShowWindow is ignored.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                          nullptr, nullptr, &startup, &process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Closing the two handles only gives up this process's access; the started program runs on.
    return true;
}

// GetModuleFileNameW cannot report the size it needs, so the buffer doubles until the path fits.
std::string ownProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A length equal to the buffer size means the path was cut off; a smaller one is complete
        // and excludes the terminator.
        if (length < path.size()) {
            path.resize(length);
            return narrow(path);
        }
        // Ends the growth: from 260 the sizes run 520, 1040 and on to 33280, and if that is still
        // too small the function gives up.
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
}

bool createFolders(const std::string& folder) {
    // The profile's own permissions already keep other users out; new folders inherit them.
    const std::filesystem::path path = pathFromUtf8(folder);
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // The answer comes from this test because create_directories also returns false when the
    // folder already exists. A plain file of that name gives false.
    return std::filesystem::is_directory(path, error);
}

// Reads all of the file or nothing. A file of exactly maxBytes is accepted, one byte more gives
// nullopt, and an empty file gives an empty string, not nullopt.
std::optional<std::string> readWholeFile(const std::string& file, std::size_t maxBytes) {
    Handle handle(::CreateFileW(widen(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    // Refuses pipes and devices, and turns away an oversized file before any of it is read.
    if (!handle.valid() || ::GetFileType(handle.get()) != FILE_TYPE_DISK ||
        !::GetFileSizeEx(handle.get(), &size) || size.QuadPart < 0 ||
        static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(handle.get(), chunk, sizeof chunk, &read, nullptr)) {
            return std::nullopt;
        }
        if (read == 0) {
            return bytes;
        }
        // The limit is tested again on the bytes actually read, before they are added, so the
        // result does not rest on the size reported earlier.
        if (bytes.size() + read > maxBytes) {
            return std::nullopt;
        }
        bytes.append(chunk, read);
    }
}

// Writes a new file beside the target and renames it over the target as the last step, so a
// failure before that leaves the old content alone. Sharing the folder keeps both on one volume,
// which a plain rename needs.
bool writeFileReplacing(const std::string& file, std::string_view bytes) {
    const std::wstring target = widen(file);
    if (target.empty()) {
        return false;
    }
    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        // Process number and tick count set the names apart, for example "a.json.tmp-4120-90001".
        // Only a name already in use leads to another attempt; other errors end the loop at once.
        temporary = target + L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                    std::to_wstring(::GetTickCount64() + attempt);
        created = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    Handle handle(created);
    if (!handle.valid()) {
        return false;
    }
    // The order matters. The flush puts the content on disk before the name points to it, and the
    // close must precede the move because the file was opened without sharing, which blocks a
    // rename.
    const bool written = writeAll(handle.get(), bytes) && ::FlushFileBuffers(handle.get()) &&
                         handle.close() &&
                         ::MoveFileExW(temporary.c_str(), target.c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!written) {
        // An open handle would block the delete as well; if it was closed already, this does
        // nothing.
        handle.close();
        ::DeleteFileW(temporary.c_str());
    }
    return written;
}

std::optional<std::string> readResource(const std::string& programFile, std::string_view name) {
    // Mapped as data only: no code in the file runs and its dependencies are not loaded, so a
    // program for another processor type can be read too.
    HMODULE module = ::LoadLibraryExW(widen(programFile).c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        return std::nullopt;
    }
    auto bytes = resourceOf(module, name);
    ::FreeLibrary(module);
    return bytes;
}

// The null name stands for the running executable. This handle adds no reference, so it must not
// be freed.
std::optional<std::string> readOwnResource(std::string_view name) {
    return resourceOf(::GetModuleHandleW(nullptr), name);
}

// Returns nullopt without a valid fixed block, but a block with numbers and no strings when the
// translation list is missing.
std::optional<VersionBlock> readVersionBlock(const std::string& programFile) {
    const std::wstring path = widen(programFile);
    DWORD ignored = 0;
    const DWORD size = path.empty() ? 0 : ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> data(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
        return std::nullopt;
    }
    // This and the later pointers point into data, so whatever is kept must be copied into block
    // before the function returns.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &length) ||
        fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
        return std::nullopt;
    }
    VersionBlock block;
    block.fileVersionMs = fixed->dwFileVersionMS;
    block.fileVersionLs = fixed->dwFileVersionLS;
    block.productVersionMs = fixed->dwProductVersionMS;
    block.productVersionLs = fixed->dwProductVersionLS;

    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                          reinterpret_cast<LPVOID*>(&translations), &length) ||
        translations == nullptr || length < sizeof(Translation)) {
        return block; // numbers without strings
    }
    // Only the first translation is used. Language 0x0409 with code page 0x04b0 gives
    // "\StringFileInfo\040904b0\", to which each name is added.
    const std::wstring table = L"\\StringFileInfo\\" + hex4(translations[0].language) +
                               hex4(translations[0].codePage) + L"\\";
    for (const std::string_view name : kVersionStringNames) {
        const std::wstring query = table + widen(name);
        wchar_t* value = nullptr;
        UINT chars = 0;
        // Names the file does not define are simply left out of block.strings.
        if (::VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<LPVOID*>(&value),
                             &chars) &&
            value != nullptr) {
            std::wstring_view text(value, chars);
            // The count may include the terminator, so the text is cut at the first null; without
            // one, find gives npos and substr keeps it all.
            block.strings.emplace(name, narrow(text.substr(0, text.find(L'\0'))));
        }
    }
    return block;
}

bool appsUseDarkMode() {
    constexpr DWORD kFirstBuildWithDarkApps = 17763; // Windows 10 1809
    if (windowsBuildNumber() < kFirstBuildWithDarkApps) {
        return false;
    }
    // Starts as light, and a missing value or one of another type fails the status test, so dark
    // is reported only for a stored 0.
    DWORD light = 1;
    DWORD size = sizeof light;
    const LSTATUS status = ::RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return status == ERROR_SUCCESS && light == 0;
}

// The Windows heap keeps freed blocks of this size for reuse by itself.
void keepFreedMemoryForReuse() {}

// PrefetchVirtualMemory reads pages in from their file; fresh memory has none.
bool prefaultForWrite(void*, std::size_t) {
    return false;
}

// If the program's path cannot be found it is empty, and readVersionBlock turns that into nullopt.
std::optional<VersionBlock> readOwnVersionBlock() {
    return readVersionBlock(ownProgramPath());
}

} // namespace cartwell::platform

// The Windows half of the platform layer, run under wine or on Windows: the cases the Linux
// tests check for the same routines, plus what only Windows has (the registry's dark-mode value,
// the manifest). No test framework is built for Windows; a failed check prints its line.
#include "core/platform.h"
#include "core/revision_history.h"
#include "core/version_info.h"
#include "support/file_bytes.h"
#include "support/version_cases.h"

#include <chrono>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// clang-format off
#include <windows.h>
// clang-format on

namespace cartwell {
namespace {

namespace fs = std::filesystem;
using platform::pathFromUtf8;
using platform::pathToUtf8;

// Counts failed checks over the whole run. main compares it before and after a test to tell
// whether that test passed, so a check must report through fail() to count.
int failedChecks = 0;

// Text of a value for a failure message. The requires expression asks at compile time whether the
// type can be streamed; a type that cannot still compiles in a check and prints as "(value)".
template <class T> std::string shown(const T& value) {
    if constexpr (requires(std::ostream & out) { out << value; }) {
        std::ostringstream out;
        out << value;
        return out.str();
    } else {
        return "(value)";
    }
}

// Chosen over the general template for optionals, so a missing value reads "(nothing)" and a
// present one is shown as the value it holds.
template <class T> std::string shown(const std::optional<T>& value) {
    return value ? shown(*value) : "(nothing)";
}

std::string shown(const TVersRec& v) {
    return VersionToText(v, true);
}

void fail(int line, const std::string& what, const std::string& note) {
    // Only counts and prints. The test carries on after a failed check, so code that needs the
    // checked condition has to test it again, as the manifest test does before it uses its
    // resource.
    ++failedChecks;
    std::cout << "  line " << line << ": " << what << (note.empty() ? "" : " [" + note + "]")
              << "\n";
}

void check(bool ok, const char* text, int line, const std::string& note = {}) {
    if (!ok) {
        fail(line, std::string("not true: ") + text, note);
    }
}

// The two types may differ as long as == accepts them, so an optional string can be compared with
// a plain one. An empty optional is then unequal, and the check fails instead of throwing.
template <class A, class B>
void checkEqual(const A& actual, const B& expected, const char* text, int line,
                const std::string& note = {}) {
    if (!(actual == expected)) {
        fail(line, std::string(text) + ": got " + shown(actual) + ", expected " + shown(expected),
             note);
    }
}

// Macros, so that __LINE__ is the line of the check and the # operator gives its source text. This
// one is variadic because the preprocessor splits arguments at commas inside braces.
#define CHECK(...) check(static_cast<bool>(__VA_ARGS__), #__VA_ARGS__, __LINE__)
#define CHECK_NOTE(cond, note) check(static_cast<bool>(cond), #cond, __LINE__, note)
// Takes exactly two arguments, so a braced value needs parentheses of its own, as in (TVersRec{0,
// 1, 6, 0}).
#define CHECK_EQ(actual, expected) checkEqual((actual), (expected), #actual, __LINE__)
#define CHECK_EQ_NOTE(actual, expected, note)                                                      \
    checkEqual((actual), (expected), #actual, __LINE__, note)

// Parent of the per-test folders. main sets it before the first test; a TempDir made earlier would
// resolve against an empty path.
fs::path testRoot;

// The build must place the files the tests read, GITHIS.bin and cartwell_setup_marker.exe, next to
// the test program, because they are looked up here and not in the current directory.
fs::path programFolder() {
    return pathFromUtf8(platform::ownProgramPath()).parent_path();
}

using test::ReadFileBytes;
using test::WriteFileBytes;

// A fresh folder per test, removed with the object.
class TempDir {
public:
    explicit TempDir(const char* name) : path_(testRoot / name) {
        // Clears what an earlier use of the same name left. Errors here throw and fail the test,
        // while those in the destructor are ignored.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    // Goes through pathFromUtf8, so that a name with bytes beyond ASCII is not read in the
    // system's code page. The result is what the platform functions take.
    std::string utf8(const std::string& name) const {
        return pathToUtf8(path_ / pathFromUtf8(name));
    }

private:
    fs::path path_;
};

std::optional<std::wstring> environmentValue(const wchar_t* name) {
    // Windows limits a variable to 32767 characters, so this buffer holds any value with its
    // terminator, and the returned length does not count the terminator.
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    return std::wstring(buffer, length);
}

// Sets or removes an environment variable for one test.
class ScopedEnv {
public:
    // The old value is read in the initializer list, before the body changes the variable. A null
    // value passed to SetEnvironmentVariableW removes the variable, so nullopt and an empty string
    // stay different requests.
    ScopedEnv(const wchar_t* name, std::optional<std::wstring> value)
        : name_(name), old_(environmentValue(name)) {
        ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    }
    ~ScopedEnv() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Kept as a pointer and used again in the destructor, so the name must outlive the object; the
    // tests pass literals.
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

bool eventually(const std::function<bool()>& condition) {
    // The steady clock does not jump when the system time is set, so the wait stays at about 20
    // seconds. The deadline is looked at only after the condition has failed, so one that already
    // holds returns at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        ::Sleep(10);
    }
    return true;
}

// --- version routines ---------------------------------------------------------------------

void versionToTextWithAndWithoutBuild() {
    for (const auto& c : test::kVersionTextCases) {
        CHECK_EQ(VersionToText(c.rec, true), std::string(c.withBuild));
        CHECK_EQ(VersionToText(c.rec, false), std::string(c.withoutBuild));
    }
    // Each 32-bit word carries two 16-bit fields, high half first: 0x00000001 gives 0 and 1, and
    // 0x00060000 gives 6 and 0, together 0.1.6.0.
    CHECK_EQ(versionFromFixed(0x00000001, 0x00060000), (TVersRec{0, 1, 6, 0}));
    CHECK_EQ(versionFromFixed(0x00010002, 0x00030004), (TVersRec{1, 2, 3, 4}));
    // Fields with the top bit set must stay positive: 0x8000 is 32768 here, not -32768.
    CHECK_EQ(versionFromFixed(0xFFFFFFFF, 0x8000FFFF), (TVersRec{65535, 65535, 32768, 65535}));
}

void runningProgramReportsItsVersionBlock() {
    const TVersRec version = GetAppVersion();
    CHECK_EQ(VersionToText(version, true), std::string(CARTWELL_EXPECTED_VERSION));
    // Written out, unlike the expected version that the build passes in, so raising the project's
    // version means changing this line and the next.
    CHECK_EQ(version, (TVersRec{0, 1, 6, 0}));
    CHECK_EQ(VersionToText(version, false), std::string("0.1.6"));
    // Read once as the running program and once by path; both ways must give the same block.
    for (const VersionInfo& info :
         {readOwnVersionInfo(), readVersionInfo(platform::ownProgramPath())}) {
        for (const auto& [name, value] : test::kFixedVersionStrings) {
            CHECK_EQ_NOTE(info.text(name), std::string(value), name);
        }
        CHECK_EQ(info.text("ProductVersion"), std::string(CARTWELL_EXPECTED_PRODUCT_VERSION));
        // A key the block does not have gives empty text, not an error.
        CHECK_EQ(info.text("LegalTrademarks"), std::string());
        // The seven fixed strings plus ProductVersion make eight, so a string added to the block
        // without a row in the shared table fails here.
        CHECK_EQ(info.strings.size(), std::size(test::kFixedVersionStrings) + 1);
        CHECK_EQ(VersionToText(info.fileVersion, true), std::string(CARTWELL_EXPECTED_VERSION));
    }
}

// The rows that GITHIS.bin must decode to, newest first. The space after each hash and the UTF-8
// bytes of the author names belong to the data: the rows are also encoded again and compared with
// the file byte by byte, so changing them means changing the file too.
const std::vector<RevisionRow>& fixtureRows() {
    static const std::vector<RevisionRow> rows = {
        {"9c41d0e ", "3", "Ada Fenby", DateTimeParts{2026, 3, 1, 2, 0, 0},
         "Reload list: a column for the primer lot"},
        {"1b2c3d4 ", "2", "Bj\xC3\xB8rn \xC3\x86r\xC3\xB8", DateTimeParts{2026, 2, 22, 0, 38, 38},
         "Version window with the revision history"},
        {"00ff00f ", "1", "Cartwell Maker", DateTimeParts{2025, 12, 31, 23, 59, 59},
         "First commit"},
    };
    return rows;
}

void runningProgramReadsItsRevisionHistoryByteForByte() {
    const std::string fixture = ReadFileBytes(programFolder() / "GITHIS.bin");
    // Without this, an empty fixture would make the comparisons below prove very little.
    CHECK(!fixture.empty());
    // The resource is read through both entry points, for the running program and for a program
    // named by its path, and must equal the file next to it.
    CHECK_EQ(platform::readOwnResource(kRevisionHistoryResource), fixture);
    CHECK_EQ(platform::readResource(platform::ownProgramPath(), "GITHIS"), fixture);
    // The stream the Linux build wrote decodes and re-encodes alike here.
    const RevisionHistory history = DecodeRevisionHistory(fixture);
    CHECK_EQ(history.error, std::string());
    CHECK(history.rows == fixtureRows());
    // Encoding the known rows, not the decoded ones, keeps an error that decoding and encoding
    // have in common from cancelling itself out.
    CHECK_EQ(EncodeRevisionHistory(fixtureRows()), fixture);
    // A shortened name, a lengthened one and an empty one are among these, so a lookup that
    // accepts a prefix fails.
    for (const char* name : {"GITHI", "GITHISX", "VERSION", "CWTEST", ""}) {
        CHECK_NOTE(!platform::readResource(platform::ownProgramPath(), name).has_value(), name);
        CHECK_NOTE(!platform::readOwnResource(name).has_value(), name);
    }
    // Windows resource names ignore case, unlike the section names of the Linux build.
    CHECK_EQ(platform::readOwnResource("githis"), fixture);
}

void programWithoutVersionBlockHoldsNothing() {
    const std::string marker = pathToUtf8(programFolder() / "cartwell_setup_marker.exe");
    // Checked first because a missing file holds nothing either, and the checks below would then
    // pass without having tested a real program.
    CHECK(fs::is_regular_file(pathFromUtf8(marker)));
    const VersionInfo info = readVersionInfo(marker);
    CHECK_EQ(info.fileVersion, TVersRec{});
    CHECK(info.strings.empty());
    CHECK_EQ(info.text("CompanyName"), std::string());
    CHECK(!platform::readResource(marker, "GITHIS").has_value());
}

void filesThatAreNoProgramHoldNothing() {
    TempDir dir("no-program");
    const std::string own = ReadFileBytes(pathFromUtf8(platform::ownProgramPath()));
    // Makes sure that the 1024 bytes taken below are a true cut and not the whole program.
    CHECK(own.size() > 4096);
    struct Case {
        const char* name;
        std::optional<std::string> content; // nothing: no file at all
    };
    // From no file at all to one that begins like a real program. The ELF case is 7 identifying
    // bytes and 57 zeros, 64 in all, the size of a 64-bit ELF header.
    const Case cases[] = {
        {"missing.exe", std::nullopt},
        {"empty.exe", std::string()},
        {"text.exe", std::string("@echo hello\r\n")},
        {"magic only.exe", std::string("MZ")},
        {"ELF file.exe", std::string("\177ELF\x02\x01\x01", 7) + std::string(57, '\0')},
        {"PE header only.exe", own.substr(0, 1024)},
    };
    for (const auto& c : cases) {
        const std::string file = dir.utf8(c.name);
        if (c.content) {
            WriteFileBytes(pathFromUtf8(file), *c.content);
        }
        // Each case must come back empty from both readers, without an exception; one would end
        // the test at this row and leave the later rows unchecked.
        CHECK_NOTE(!platform::readResource(file, "GITHIS").has_value(), c.name);
        CHECK_EQ_NOTE(readVersionInfo(file).fileVersion, TVersRec{}, c.name);
        CHECK_NOTE(readVersionInfo(file).strings.empty(), c.name);
    }
    // A folder opens differently from a file, so it is tried as a path of its own.
    CHECK(!platform::readResource(pathToUtf8(dir.path()), "GITHIS").has_value());
    CHECK_EQ(readVersionInfo(pathToUtf8(dir.path())).fileVersion, TVersRec{});
    // A program cut anywhere gives its resource whole or not at all, and cut inside the
    // resource, not at all.
    const std::string realHistory = *platform::readOwnResource("GITHIS");
    // Finds the resource by its bytes in the program file, which gives the offsets for cutting
    // just at its start, in its middle and one byte before its end.
    const std::size_t historyAt = own.find(realHistory);
    CHECK(historyAt != std::string::npos);
    for (const std::size_t cut : {own.size() / 3, historyAt, historyAt + realHistory.size() / 2,
                                  historyAt + realHistory.size() - 1, own.size() - 1}) {
        const std::string file = dir.utf8("cut.exe");
        WriteFileBytes(pathFromUtf8(file), own.substr(0, cut));
        const auto history = platform::readResource(file, "GITHIS");
        // Holds for all cuts: a reader may refuse the damaged program or return the full history,
        // but not a shortened or altered one.
        CHECK_NOTE(!history || *history == realHistory, std::to_string(cut));
        // A cut keeps the bytes before it. With the history at 1000 and 200 bytes long, a cut at
        // 1199 loses its last byte, so nothing may come back; a cut at 1200 would keep it whole
        // and is left to the check above.
        if (cut >= historyAt && cut < historyAt + realHistory.size()) {
            CHECK_NOTE(!history.has_value(), std::to_string(cut));
        }
    }
}

void ownProgramPathNamesThisTestProgram() {
    const std::string path = platform::ownProgramPath();
    CHECK(!path.empty());
    CHECK(pathFromUtf8(path).is_absolute());
    CHECK(fs::is_regular_file(pathFromUtf8(path)));
    // Tied to the name of the built program, so renaming the test target breaks this check.
    CHECK_EQ(pathFromUtf8(path).filename().string(), std::string("cartwell_platform_tests.exe"));
}

// --- folders and files --------------------------------------------------------------------

void profileFolderIsTheShellsProfile() {
    const std::string profile = platform::profileFolder();
    CHECK(!profile.empty());
    CHECK(pathFromUtf8(profile).is_absolute());
    CHECK(fs::is_directory(pathFromUtf8(profile)));
    // No delimiter at the end, unlike tempFolder, whose result ends in a backslash. Callers that
    // append a name have to add one here.
    CHECK(profile.back() != '\\' && profile.back() != '/');
    const auto userProfile = environmentValue(L"USERPROFILE");
    CHECK(userProfile.has_value());
    if (userProfile) {
        CHECK_EQ(pathFromUtf8(profile), fs::path(*userProfile));
    }
    // Only the shell is asked: a changed variable does not move the profile.
    ScopedEnv moved(L"USERPROFILE", L"C:\\nowhere");
    // Asked again while the variable points elsewhere; the answer must be the one from before. The
    // old value returns when moved goes out of scope.
    CHECK_EQ(platform::profileFolder(), profile);
}

void foldersAreCreatedWithTheirMissingParents() {
    TempDir dir("folders");
    // The trailing delimiter is part of the case: it must not count as one more, empty folder
    // name.
    const std::string cache = dir.utf8("Documents\\Fenbyworks\\Cartwell\\Cache\\");
    const std::string settings = dir.utf8("Documents\\Fenbyworks\\Cartwell\\Settings\\");
    CHECK(platform::createFolders(cache));
    // Shares all but its last folder with the cache path, so this call meets parents that already
    // exist and has to go on from there.
    CHECK(platform::createFolders(settings));
    CHECK(fs::is_directory(pathFromUtf8(cache)));
    CHECK(fs::is_directory(pathFromUtf8(settings)));

    // Existing folders and what is in them stay as they are.
    WriteFileBytes(pathFromUtf8(settings + "Config.json"), "{}");
    CHECK(platform::createFolders(settings));
    CHECK_EQ(ReadFileBytes(pathFromUtf8(settings + "Config.json")), std::string("{}"));

    // Names beyond the code page, and forward slashes, work as on any Windows path.
    const std::string wide = dir.utf8("Bj\xC3\xB8rn \xE2\x82\xAC/Cartwell/Settings");
    CHECK(platform::createFolders(wide));
    CHECK(fs::is_directory(pathFromUtf8(wide)));
    // Compared with a wide literal, because checking through pathFromUtf8 alone would pass even if
    // both conversions made the same mistake.
    CHECK(fs::is_directory(dir.path() / fs::path(L"Bj\u00F8rn \u20AC")));

    // A file in the way is not a folder.
    WriteFileBytes(dir.path() / "occupied", "x");
    // The file stands once where the folder itself should be and once where a parent should be.
    // Both calls must fail and leave its content alone.
    CHECK(!platform::createFolders(dir.utf8("occupied")));
    CHECK(!platform::createFolders(dir.utf8("occupied\\below")));
    CHECK_EQ(ReadFileBytes(dir.path() / "occupied"), std::string("x"));
    CHECK(!platform::createFolders(""));
}

void tempFolderComesFromTempThenTmpThenTheSystem() {
    TempDir temp("temp");
    TempDir tmp("tmp");
    const std::wstring tempPath = temp.path().wstring();
    const std::wstring tmpPath = tmp.path().wstring();
    struct Case {
        const char* name;
        std::optional<std::wstring> temp;
        std::optional<std::wstring> tmp;
        std::string expected; // empty: the system's folder
    };
    // The expected folder ends in exactly one backslash, whether or not the variable had one. An
    // empty TEMP counts as unset and lets TMP decide.
    const Case cases[] = {
        {"TEMP first", tempPath, tmpPath, pathToUtf8(temp.path()) + "\\"},
        {"TEMP with delimiter", tempPath + L"\\", std::nullopt, pathToUtf8(temp.path()) + "\\"},
        {"TMP without TEMP", std::nullopt, tmpPath, pathToUtf8(tmp.path()) + "\\"},
        {"empty TEMP", std::wstring(), tmpPath, pathToUtf8(tmp.path()) + "\\"},
        {"neither", std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Both variables are set in each round, to nullopt where a case wants none, so the
        // machine's own values cannot leak into a case. They are restored at the end of the round.
        ScopedEnv setTemp(L"TEMP", c.temp);
        ScopedEnv setTmp(L"TMP", c.tmp);
        const std::string folder = platform::tempFolder();
        if (!c.expected.empty()) {
            CHECK_EQ_NOTE(folder, c.expected, c.name);
        } else {
            // The system's own choice differs between machines, so only its form and its existence
            // can be checked.
            CHECK_NOTE(!folder.empty() && folder.back() == '\\', c.name);
            CHECK_NOTE(fs::is_directory(pathFromUtf8(folder)), c.name);
        }
    }
}

void filesAreReplacedWholeAndReadBackExactly() {
    TempDir dir("replace");
    // Line ends and NUL bytes pass unchanged: no text mode anywhere.
    const std::string bytes = std::string("{\r\n  \"LastUser\": \"\xC3\xB8\"\n}\0tail\x1A", 28);
    const std::string file = dir.utf8("vstReloads \xE2\x82\xAC.dat");
    CHECK(platform::writeFileReplacing(file, bytes));
    // The limit of 1 << 20 bytes, 1 MiB, is far above the content, so it plays no part until the
    // size checks further down.
    CHECK_EQ(platform::readWholeFile(file, 1 << 20), bytes);
    CHECK(platform::writeFileReplacing(file, "second"));
    CHECK_EQ(platform::readWholeFile(file, 1 << 20), std::string("second"));
    CHECK(platform::writeFileReplacing(file, ""));
    // An empty file reads back as an empty string, which is distinct from the nothing returned for
    // a file that cannot be read.
    CHECK_EQ(platform::readWholeFile(file, 1 << 20), std::string());
    // Nothing but the file is left in the folder.
    CHECK_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // The size limit: at it is read, beyond it is not.
    CHECK(platform::writeFileReplacing(file, "12345"));
    // Five bytes with a limit of 5 are read. With 4 the result is nothing, not the first four
    // bytes.
    CHECK_EQ(platform::readWholeFile(file, 5), std::string("12345"));
    CHECK(!platform::readWholeFile(file, 4).has_value());
    CHECK(!platform::readWholeFile(dir.utf8("missing"), 100).has_value());
    CHECK(!platform::readWholeFile(pathToUtf8(dir.path()), 100).has_value());
}

void aReplaceThatCannotFinishLeavesWhatWasThere() {
    TempDir dir("replace-fails");
    // Replacing does not create missing parents; that is left to createFolders, and the next check
    // sees that no folder appeared.
    CHECK(!platform::writeFileReplacing(dir.utf8("no folder\\Config.json"), "new"));
    CHECK(!fs::exists(dir.path() / "no folder"));

    // A folder that has the target's name must survive, even though it is empty and could be
    // removed.
    fs::create_directory(dir.path() / "Config.json");
    CHECK(!platform::writeFileReplacing(dir.utf8("Config.json"), "new"));
    CHECK(fs::is_directory(dir.path() / "Config.json"));

    // A file someone holds open without letting it be deleted cannot be replaced; it stays.
    const std::string held = dir.utf8("held.json");
    CHECK(platform::writeFileReplacing(held, "old"));
    // Sharing only reading, without FILE_SHARE_DELETE, makes Windows refuse to rename over or
    // delete the file while this handle is open.
    HANDLE holder = ::CreateFileW(pathFromUtf8(held).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(holder != INVALID_HANDLE_VALUE);
    CHECK(!platform::writeFileReplacing(held, "new"));
    ::CloseHandle(holder);
    // Read after the handle is closed, so the check sees what the refused replacement left behind.
    CHECK_EQ(ReadFileBytes(pathFromUtf8(held)), std::string("old"));
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // Adds 1 for each of the two expected names. Anything else, such as a working file left by
        // a failed replace, fails the check below and is named in its note.
        entries +=
            entry.path().filename() == "Config.json" || entry.path().filename() == "held.json";
        CHECK_NOTE(entry.path().filename() == "Config.json" ||
                       entry.path().filename() == "held.json",
                   entry.path().filename().string());
    }
    CHECK_EQ(entries, std::size_t{2});
}

void anExclusiveFileReplacesWhatIsThere() {
    TempDir dir("exclusive");
    const std::string path = dir.utf8("CartwellVersion.ini");
    // Longer than the new content on purpose: overwriting in place without emptying the file would
    // leave "newle content".
    WriteFileBytes(pathFromUtf8(path), "stale content");
    {
        platform::OwnFile file = platform::createFileExclusive(path);
        CHECK(file.valid());
        CHECK(file.write("new", 3));
        // The result of close is checked as well as that of write, since an error can still come
        // up when the file is closed.
        CHECK(file.close());
    }
    CHECK_EQ(ReadFileBytes(pathFromUtf8(path)), std::string("new"));
    CHECK(!platform::createFileExclusive(dir.utf8("no folder\\x")).valid());
    fs::create_directory(dir.path() / "a folder");
    // Only a file is replaced. A folder with that name makes the call fail and stays, as the next
    // check shows.
    CHECK(!platform::createFileExclusive(dir.utf8("a folder")).valid());
    CHECK(fs::is_directory(dir.path() / "a folder"));

    CHECK(platform::removeFile(path));
    CHECK(!fs::exists(pathFromUtf8(path)));
    CHECK(platform::removeFile(path)); // nothing there is what was asked
    CHECK(platform::removeFile(dir.utf8("no folder\\x")));
    // A folder is refused even when it is empty, although a path that does not exist counts as
    // success.
    CHECK(!platform::removeFile(dir.utf8("a folder")));
}

void anOpenFileForReadingCannotBeSwapped() {
    TempDir dir("own-file");
    const std::string path = dir.utf8("setup.exe");
    const std::string other = dir.utf8("other.exe");
    WriteFileBytes(pathFromUtf8(path), "setup bytes");
    WriteFileBytes(pathFromUtf8(other), "other bytes");

    // Held open until close() below; the checks in between depend on this handle.
    platform::OwnFile file = platform::openOwnFileForReading(path);
    CHECK(file.valid());
    CHECK(platform::makeOwnerExecutable(file));
    // Asks whether the path leads to the file that is open, which an equal name alone would not
    // prove. Another file and a missing one must both give false.
    CHECK(platform::namesSameFile(path, file));
    CHECK(!platform::namesSameFile(other, file));
    CHECK(!platform::namesSameFile(dir.utf8("missing"), file));
    // While we hold it nobody renames another file over it, deletes or writes it.
    CHECK(!::MoveFileExW(pathFromUtf8(other).c_str(), pathFromUtf8(path).c_str(),
                         MOVEFILE_REPLACE_EXISTING));
    // Windows allows a delete only if the open handles share it, so a refusal shows that this one
    // does not.
    CHECK(!::DeleteFileW(pathFromUtf8(path).c_str()));
    // This open shares reading and writing, so it tolerates the handle we hold. The refusal
    // therefore comes from what our handle lets others do.
    HANDLE writer =
        ::CreateFileW(pathFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(writer == INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) {
        ::CloseHandle(writer);
    }
    char buffer[32] = {};
    // "setup bytes" is 11 bytes, fewer than the buffer's 32, so one read returns them all and the
    // next returns 0 for the end of the file. The content is also proof that the attempts above
    // changed nothing.
    CHECK_EQ(file.read(buffer, sizeof buffer), std::ptrdiff_t{11});
    CHECK_EQ(std::string(buffer, 11), std::string("setup bytes"));
    CHECK_EQ(file.read(buffer, sizeof buffer), std::ptrdiff_t{0});
    CHECK(file.close());
    // Closed and opened again, the path still leads to the same file, so none of the attempts
    // above swapped it.
    CHECK(platform::namesSameFile(path, platform::openOwnFileForReading(path)));

    CHECK(!platform::openOwnFileForReading(dir.utf8("missing")).valid());
    CHECK(!platform::openOwnFileForReading(pathToUtf8(dir.path())).valid());
}

// --- starting a program -------------------------------------------------------------------

// Starts copy of the marker program at setup, holding an inheritable handle to the file leak.
std::string runMarker(const fs::path& setup, const std::function<bool(const std::string&)>& start) {
    const fs::path leak = setup.parent_path() / "leak.txt";
    // The TRUE marks the handle as inheritable. Whether the child gets it then depends on how
    // start creates the process, which is what the tests compare.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE leaky = ::CreateFileW(leak.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(leaky != INVALID_HANDLE_VALUE);
    char handleText[32];
    // The child learns the handle's value as hexadecimal text from an environment variable, since
    // an argument would change the argument count it reports.
    std::snprintf(handleText, sizeof handleText, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(leaky)));
    ScopedEnv named(L"CARTWELL_LEAK_HANDLE", fs::path(handleText).wstring());
    // The file in which the marker program reports, named after the program itself with ".ran"
    // added.
    const fs::path marker = setup.wstring() + L".ran";
    // Called while the handle is still open and the variable still set; a child can only inherit
    // what exists when it is created.
    const bool started = start(pathToUtf8(setup));
    ::CloseHandle(leaky);
    CHECK(started);
    // The program may still be starting when start returns, so the report is waited for. On
    // failure the text returned matches neither expected report, and the caller's check fails too.
    if (!started || !eventually([&] { return fs::exists(marker); })) {
        return "(did not run)";
    }
    return ReadFileBytes(marker);
}

void theSetupStartsWithNoArgumentsAndInheritsNoHandles() {
    TempDir dir("start \xC3\xB8");
    // The spaces and the characters beyond the code page test quoting and conversion: an unquoted
    // path would split at a space, and the marker would count arguments.
    const fs::path setup = dir.path() / pathFromUtf8("Cartwell Setup \xE2\x82\xAC.exe");
    fs::copy_file(programFolder() / "cartwell_setup_marker.exe", setup);
    CHECK_EQ(runMarker(setup, platform::startProgram), std::string("arguments 0\nleaked no\n"));
    // The file behind the handle must still be empty: nothing was written through it.
    CHECK_EQ(ReadFileBytes(dir.path() / "leak.txt"), std::string());

    // The marker does see a handle it inherits, so the check above can fail.
    fs::remove(setup.wstring() + L".ran");
    const auto inheriting = [](const std::string& program) {
        // CreateProcessW may write into its command line, so it gets a buffer of our own. The
        // quotes keep a path with spaces together as the program name.
        std::wstring commandLine = L"\"" + pathFromUtf8(program).wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // The TRUE lets the child inherit handles. With the same program and the same handle, the
        // expected report changes from "leaked no" to "leaked yes".
        if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              nullptr, &startup, &process)) {
            return false;
        }
        ::WaitForSingleObject(process.hProcess, 20000);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return true;
    };
    CHECK_EQ(runMarker(setup, inheriting), std::string("arguments 0\nleaked yes\n"));
}

void aProgramThatIsNotThereIsNotStarted() {
    TempDir dir("start-missing");
    // Failure has to come back as false for a missing file, an empty path and a file that exists
    // but holds no program, whatever its extension says.
    CHECK(!platform::startProgram(dir.utf8("missing.exe")));
    CHECK(!platform::startProgram(""));
    WriteFileBytes(dir.path() / "not a program.exe", "just text");
    CHECK(!platform::startProgram(dir.utf8("not a program.exe")));
}

// --- dark mode ----------------------------------------------------------------------------

constexpr const wchar_t* kPersonalize =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The user's value, put back afterwards.
class SavedPersonalize {
public:
    // had_ records whether there was a value, because 0 is a real setting, the dark one, and
    // cannot stand for "none". The destructor writes the value back or deletes it accordingly.
    SavedPersonalize() {
        DWORD size = sizeof value_;
        had_ = ::RegGetValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme",
                              RRF_RT_REG_DWORD, nullptr, &value_, &size) == ERROR_SUCCESS;
    }
    ~SavedPersonalize() {
        if (had_) {
            ::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_DWORD,
                              &value_, sizeof value_);
        } else {
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
        }
    }
    SavedPersonalize(const SavedPersonalize&) = delete;
    SavedPersonalize& operator=(const SavedPersonalize&) = delete;

private:
    DWORD value_ = 0;
    bool had_ = false;
};

// The build the system runs, as the test sees it; the wine test runs this case as Windows 10
// and as Windows 7.
DWORD systemBuild() {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    // Looked up at run time in ntdll, which each Windows process has loaded. RtlGetVersion reports
    // the running version, where the older version calls answer according to the manifest.
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW info{};
    // The size must be set before the call, as it tells the function which form of the structure
    // it was given.
    info.dwOSVersionInfoSize = sizeof info;
    CHECK(rtlGetVersion != nullptr && rtlGetVersion(&info) == 0);
    // Systems before Windows 10 count as build 0, so they stay below any threshold. A failed
    // lookup leaves info zeroed and ends here as 0 too.
    return info.dwMajorVersion >= 10 ? info.dwBuildNumber : 0;
}

void darkModeFollowsTheAppsColourSetting() {
    const bool darkAppsExist = systemBuild() >= 17763;
    std::cout << "  (Windows build " << systemBuild() << ": dark applications "
              << (darkAppsExist ? "exist" : "do not exist yet") << ")\n";
    // Created before the loop touches the registry, so the user's setting is restored even if a
    // later step throws.
    SavedPersonalize saved;
    struct Case {
        const char* name;
        DWORD type; // REG_NONE: no value at all
        std::string data;
        bool dark;
    };
    // The number's bytes as they lie in memory, which is how a REG_DWORD is handed over. It lets
    // one string field carry the data of all the types in the table.
    const auto dword = [](DWORD value) {
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    };
    // Only a REG_DWORD of 0 means dark. The last row holds the same four zero bytes as the first
    // under another type and must not count, so the type has to be checked as well as the data.
    const Case cases[] = {
        {"dark", REG_DWORD, dword(0), true},
        {"light", REG_DWORD, dword(1), false},
        {"unknown number", REG_DWORD, dword(2), false},
        {"no value", REG_NONE, "", false},
        {"text zero", REG_SZ, std::string("0\0", 2), false},
        {"eight-byte zero", REG_QWORD, std::string(8, '\0'), false},
        {"four zero bytes", REG_BINARY, std::string(4, '\0'), false},
    };
    // Each round starts by deleting the value, so the "no value" case does not see what the case
    // before it wrote.
    for (const auto& c : cases) {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme");
        if (c.type != REG_NONE) {
            CHECK_EQ_NOTE(::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme",
                                            c.type, c.data.data(),
                                            static_cast<DWORD>(c.data.size())),
                          LSTATUS{ERROR_SUCCESS}, c.name);
        }
        // On a system without dark applications the expected answer is false in all rows, even
        // with the value set to dark.
        CHECK_EQ_NOTE(platform::appsUseDarkMode(), darkAppsExist && c.dark, c.name);
    }
}

// --- manifest -----------------------------------------------------------------------------

void theManifestAsksForCommonControls6AsInvokerAndDpiAwareness() {
    // Type 24 is RT_MANIFEST, and 1 is the ID under which Windows looks for a program's own
    // manifest.
    HRSRC info = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    CHECK(info != nullptr);
    // A failed CHECK does not stop the test, so this return keeps the null handle from being used
    // below.
    if (info == nullptr) {
        return;
    }
    const char* data = static_cast<const char*>(::LockResource(::LoadResource(nullptr, info)));
    // Resource data has no terminating NUL, so the length has to come from SizeofResource. The
    // memory belongs to the loaded module and needs no release.
    const std::string manifest(data, ::SizeofResource(nullptr, info));
    for (const char* part :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\"",
          "uiAccess=\"false\"", ">true/pm</dpiAware>", ">PerMonitorV2</dpiAwareness>"}) {
        // A plain text search, not an XML parse: reordering attributes or changing spaces in the
        // manifest breaks it even when the meaning stays the same.
        CHECK_NOTE(manifest.find(part) != std::string::npos, part);
    }
    // And the system acted on it. Wine's common controls 6 report 5.81 from DllGetVersion, so
    // the side-by-side folder the library comes from is what tells the version.
    CHECK(::IsProcessDPIAware());
    // Loaded by its bare name, so the manifest's dependency decides which copy is taken. Without
    // it the one in the system folder would be loaded.
    HMODULE comctl = ::LoadLibraryW(L"comctl32.dll");
    CHECK(comctl != nullptr);
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameW(comctl, path, MAX_PATH + 1);
    std::wstring loaded(path, length);
    for (wchar_t& c : loaded) {
        // Paths on Windows ignore case and the folder's spelling can vary, so both sides are
        // compared in lower case.
        c = static_cast<wchar_t>(std::towlower(c));
    }
    // The text stops after "_6.", which accepts any 6.x release and rejects a 5.x one. The amd64
    // part ties the check to a 64-bit x86 build.
    CHECK_NOTE(
        loaded.find(L"\\winsxs\\amd64_microsoft.windows.common-controls_6595b64144ccf1df_6.") !=
            std::wstring::npos,
        pathToUtf8(loaded));
}

} // namespace
} // namespace cartwell

// With a test name as its argument, runs only that test.
int main(int argc, char** argv) {
    using namespace cartwell;
    // Empty means that all tests run. A name must match a table entry exactly, including its
    // capital first letter.
    const std::string only = argc > 1 ? argv[1] : "";
    // Tests are not found by themselves: a new one has to be added here to run. They run in this
    // order, one after another.
    const std::pair<const char*, void (*)()> tests[] = {
        {"VersionToTextWithAndWithoutBuild", versionToTextWithAndWithoutBuild},
        {"RunningProgramReportsItsVersionBlock", runningProgramReportsItsVersionBlock},
        {"RunningProgramReadsItsRevisionHistoryByteForByte",
         runningProgramReadsItsRevisionHistoryByteForByte},
        {"ProgramWithoutVersionBlockHoldsNothing", programWithoutVersionBlockHoldsNothing},
        {"FilesThatAreNoProgramHoldNothing", filesThatAreNoProgramHoldNothing},
        {"OwnProgramPathNamesThisTestProgram", ownProgramPathNamesThisTestProgram},
        {"ProfileFolderIsTheShellsProfile", profileFolderIsTheShellsProfile},
        {"FoldersAreCreatedWithTheirMissingParents", foldersAreCreatedWithTheirMissingParents},
        {"TempFolderComesFromTempThenTmpThenTheSystem",
         tempFolderComesFromTempThenTmpThenTheSystem},
        {"FilesAreReplacedWholeAndReadBackExactly", filesAreReplacedWholeAndReadBackExactly},
        {"AReplaceThatCannotFinishLeavesWhatWasThere", aReplaceThatCannotFinishLeavesWhatWasThere},
        {"AnExclusiveFileReplacesWhatIsThere", anExclusiveFileReplacesWhatIsThere},
        {"AnOpenFileForReadingCannotBeSwapped", anOpenFileForReadingCannotBeSwapped},
        {"TheSetupStartsWithNoArgumentsAndInheritsNoHandles",
         theSetupStartsWithNoArgumentsAndInheritsNoHandles},
        {"AProgramThatIsNotThereIsNotStarted", aProgramThatIsNotThereIsNotStarted},
        {"DarkModeFollowsTheAppsColourSetting", darkModeFollowsTheAppsColourSetting},
        {"TheManifestAsksForCommonControls6AsInvokerAndDpiAwareness",
         theManifestAsksForCommonControls6AsInvokerAndDpiAwareness},
    };
    // The process ID keeps runs at the same time apart. Fixed here once, the folder does not move
    // when a test changes TEMP or TMP.
    testRoot = pathFromUtf8(platform::tempFolder()) /
               ("cartwell-platform-tests-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(testRoot);
    int failedTests = 0;
    int ran = 0;
    for (const auto& [name, test] : tests) {
        if (!only.empty() && only != name) {
            continue;
        }
        ++ran;
        // The counter is never reset, so a test is judged by whether it grew while the test ran.
        const int before = failedChecks;
        try {
            test();
        } catch (const std::exception& error) {
            // An exception counts as one failed check and ends only its own test; the next one
            // still runs.
            ++failedChecks;
            std::cout << "  exception: " << error.what() << "\n";
        }
        const bool passed = failedChecks == before;
        failedTests += passed ? 0 : 1;
        // std::endl flushes, so the results so far are visible even if a later test crashes the
        // program.
        std::cout << (passed ? "[  OK  ] " : "[FAILED] ") << name << std::endl;
    }
    std::error_code ignored;
    std::filesystem::remove_all(testRoot, ignored);
    // A mistyped name runs nothing and would otherwise end as "all passed" with exit code 0.
    if (ran == 0) {
        std::cout << "no test named " << only << std::endl;
        return 1;
    }
    std::cout << (failedTests == 0 ? "all passed" : std::to_string(failedTests) + " failed")
              << std::endl;
    // The exit code is what a calling script sees: 0 only if no test failed, and 1 however many
    // did.
    return failedTests == 0 ? 0 : 1;
}

// Stands in for a setup program on Windows: writes "<its own path>.ran" with the number of
// arguments it got and whether it could write through the handle named in CARTWELL_LEAK_HANDLE
// (a handle it would only hold if it had inherited it), then ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <windows.h>

int main(int argc, char**) {
    bool leaked = false;
    if (const char* text = std::getenv("CARTWELL_LEAK_HANDLE")) {
        const auto value = static_cast<std::uintptr_t>(std::strtoull(text, nullptr, 16));
        DWORD written = 0;
        leaked = ::WriteFile(reinterpret_cast<HANDLE>(value), "leaked", 6, &written, nullptr) != 0;
    }
    wchar_t own[MAX_PATH + 1];
    const DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) {
        return 1;
    }
    const std::wstring marker = std::wstring(own, length) + L".ran";
    const std::string text =
        "arguments " + std::to_string(argc - 1) + "\nleaked " + (leaked ? "yes" : "no") + "\n";
    const std::wstring part = marker + L".part";
    HANDLE file = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool ok =
        file != INVALID_HANDLE_VALUE &&
        ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    ::CloseHandle(file);
    // Appears complete or not at all.
    return ok && ::MoveFileExW(part.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

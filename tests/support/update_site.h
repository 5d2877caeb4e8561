#pragma once

#include "support/file_bytes.h"
#include "support/https_server.h"
#include "support/temp_home.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cartwell::test {

// Sets or removes an environment variable for as long as it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The maker's update web server on loopback with the client pointed at it (trusting the test
// CA only), and TEMP naming a fresh folder with TMP unset.
class UpdateSite {
public:
    explicit UpdateSite(Certificate certificate = Certificate::Trusted);
    ~UpdateSite();
    UpdateSite(const UpdateSite&) = delete;
    UpdateSite& operator=(const UpdateSite&) = delete;

    HttpsServer& server() { return server_; }
    const std::filesystem::path& temp() const { return temp_.path(); }
    std::filesystem::path iniPath() const { return temp() / "CartwellVersion.ini"; }

    void publishIni(std::string text);
    // The INI and the setup it names, with the setup's true checksum unless one is given.
    void publish(int revision, const std::string& fileName, const std::string& setupBytes,
                 std::optional<std::string> checksum = std::nullopt);

    // An INI of this platform's section; a key whose value is nullopt is left out.
    static std::string Ini(int major, int minor, int revision, std::optional<std::string> fileName,
                           std::optional<std::string> checksum);

private:
    TempDir temp_;
    ScopedEnv tempVar_;
    ScopedEnv tmpVar_;
    HttpsServer server_;
};

std::string Sha256Hex(std::string_view bytes);
// Checks condition every few milliseconds until it holds; false after the bound.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds bound = std::chrono::seconds(10));

} // namespace cartwell::test

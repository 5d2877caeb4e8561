/*
 * Points the client's process-wide update settings and the temporary folder variables at a local
 * HTTPS server and a fresh folder, and undoes that when the site is destroyed. Publishing serves
 * an INI and the setup it names, so the client finds a matching pair. As settings and environment
 * are global to the process, two sites must not be alive at once.
 */
#include "support/update_site.h"

#include "core/http_get.h"
#include "core/web_update.h"

#include <array>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <openssl/evp.h>

namespace cartwell::test {

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        // Copied at once, since the setenv below may invalidate the pointer getenv returned.
        old_ = old;
    }
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

UpdateSite::UpdateSite(Certificate certificate)
    : tempVar_("TEMP", temp_.path().string()), tmpVar_("TMP", std::nullopt), server_(certificate) {
    UpdateServer() = UpdateServerSettings{server_.baseUrl()};
    TrustedCaBundle() = TestCaFile().string();
    WebUpdateState() = TWebUpdateState{};
}

UpdateSite::~UpdateSite() {
    // Resets to defaults, not to what was set before the constructor ran.
    UpdateServer() = UpdateServerSettings{};
    TrustedCaBundle().clear();
    WebUpdateState() = TWebUpdateState{};
}

void UpdateSite::publishIni(std::string text) {
    server_.serve(std::string(kUpdateIniPath), HttpsReply::Body(std::move(text)));
}

void UpdateSite::publish(int revision, const std::string& fileName, const std::string& setupBytes,
                         std::optional<std::string> checksum) {
    // A given checksum goes into the INI unverified, which lets a test publish a mismatch.
    publishIni(Ini(0, 1, revision, fileName, checksum ? *checksum : Sha256Hex(setupBytes)));
    server_.serve(std::string(kSetupFolderPath) + fileName, HttpsReply::Body(setupBytes));
}

std::string UpdateSite::Ini(int major, int minor, int revision, std::optional<std::string> fileName,
                            std::optional<std::string> checksum) {
    std::ostringstream ini;
    ini << "[VersInfo]\r\nMajor=" << major << "\r\nMinor=" << minor << "\r\nRevision=" << revision
        << "\r\nBuild=12\r\n\r\n[" << kSetupSection << "]\r\n";
    // A key left out differs from an empty one, which would still write "FileName=".
    if (fileName) {
        ini << "FileName=" << *fileName << "\r\n";
    }
    if (checksum) {
        ini << "Checksum=" << *checksum << "\r\n";
    }
    ini << "FileSize=1234\r\n";
    return ini.str();
}

std::string Sha256Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: byte 0xAF gives 'a' (10), then 'f' (15).
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        // Checked after a failed try, so the condition runs at least once even with a zero bound.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace cartwell::test

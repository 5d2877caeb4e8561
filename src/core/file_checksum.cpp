/*
 * Feeds a file through OpenSSL's SHA-256 block by block, so memory use stays at one buffer
 * whatever the file's length. Context set-up, reading, updating and finishing can each fail, and a
 * failure in any of them gives an empty result instead of a partial digest.
 */
#include "file_checksum.h"

#include "password_hash.h"

#include <array>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace cartwell {

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Large reads keep the system calls out of the figure; the digest itself sets the pace.
constexpr std::size_t kReadBytes = std::size_t{1} << 20;

} // namespace

std::optional<std::string> Sha256HexOfFile(platform::OwnFile& file) {
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    std::vector<char> buffer(kReadBytes);
    for (;;) {
        const std::ptrdiff_t n = file.read(buffer.data(), buffer.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)) != 1) {
            return std::nullopt;
        }
    }
    // The array has room for OpenSSL's largest digest; digestSize reports the 32 bytes SHA-256
    // fills, which become 64 hexadecimal characters.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestSize = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &digestSize) != 1) {
        return std::nullopt;
    }
    return LowerHex(digest.data(), digestSize);
}

} // namespace cartwell

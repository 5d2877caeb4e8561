/*
 * Computes the stored form of a password with OpenSSL's digest interface. PasswordHash feeds three
 * texts to one SHA-256 context in a fixed order and passes the digest to LowerHex; another order
 * would give another hash and match none stored before.
 */
#include "password_hash.h"

#include <array>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace cartwell {

namespace {

constexpr std::string_view kSalt = "qBnTvx";

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

std::string PasswordHash(std::string_view userName, std::string_view password) {
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestSize = 0;
    // The checks stop at the first failed step, so the digest is read only after all of them
    // succeeded.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), kSalt.data(), kSalt.size()) != 1 ||
        EVP_DigestUpdate(context.get(), userName.data(), userName.size()) != 1 ||
        EVP_DigestUpdate(context.get(), password.data(), password.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &digestSize) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    return LowerHex(digest.data(), digestSize);
}

std::string LowerHex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        // The high four bits come first: byte 0xAF gives a, then f.
        hex.push_back(kHex[bytes[i] >> 4]);
        hex.push_back(kHex[bytes[i] & 15]);
    }
    return hex;
}

} // namespace cartwell

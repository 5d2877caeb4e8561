#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

namespace cartwell {

// A record's UTF-8 text in 16 bytes: up to 15 bytes held in place, longer ones on the heap or
// borrowed from the arena its record was decoded into (see record_arena.h). Reads like a
// const std::string; copies and moves always own what they hold, so a borrowed text never
// outlives its record.
class CompactText {
public:
    static constexpr std::size_t kInlineBytes = 15;

    CompactText() noexcept : bytes_{} {}
    explicit CompactText(std::string_view text) : bytes_{} { assignCopy(text); }
    CompactText(const CompactText& other) : bytes_{} { copyFrom(other); }
    CompactText(CompactText&& other) : bytes_{} { moveFrom(other); }
    ~CompactText() { release(); }

    CompactText& operator=(const CompactText& other);
    CompactText& operator=(CompactText&& other);
    CompactText& operator=(std::string_view text);
    CompactText& operator=(const std::string& text) { return *this = std::string_view(text); }
    CompactText& operator=(const char* text) { return *this = std::string_view(text); }
    CompactText& assign(std::string_view text) { return *this = text; }
    CompactText& assign(std::size_t count, char c) { return *this = std::string(count, c); }
    CompactText& operator+=(std::string_view text);

    // Points at bytes that stay put for as long as this text's record lives; the decoder's
    // way of placing a long text in the record's arena.
    void setBorrowed(const char* text, std::uint32_t size) noexcept {
        release();
        setFar(text, size, kBorrowed);
    }
    // A text of at most 15 bytes, read as 16 bytes from a buffer with room past its end
    // (simdjson's padded input): one load and one mask instead of a copy of variable length.
    void setShortFromPadded(const char* text, std::size_t size) noexcept {
        release();
        std::uint64_t words[2];
        std::memcpy(words, text, sizeof words);
        const unsigned bits = static_cast<unsigned>(size) * 8;
        words[0] &= bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
        words[1] &= bits <= 64 ? 0 : (std::uint64_t{1} << (bits - 64)) - 1;
        std::memcpy(bytes_, words, sizeof words);
        bytes_[15] = static_cast<char>(size);
    }

    std::size_t size() const noexcept { return tag() <= kInlineBytes ? tag() : farSize(); }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    const char* data() const noexcept { return tag() <= kInlineBytes ? bytes_ : farData(); }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char operator[](std::size_t pos) const noexcept { return data()[pos]; }
    char front() const noexcept { return data()[0]; }
    char back() const noexcept { return data()[size() - 1]; }
    void clear() noexcept;

    std::string_view view() const noexcept { return {data(), size()}; }
    std::string str() const { return std::string(view()); }
    std::string substr(std::size_t pos = 0, std::size_t count = std::string::npos) const {
        return std::string(view().substr(pos, count));
    }
    std::size_t find(std::string_view what, std::size_t pos = 0) const noexcept {
        return view().find(what, pos);
    }
    std::size_t find(char what, std::size_t pos = 0) const noexcept {
        return view().find(what, pos);
    }

    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return str(); }

    friend bool operator==(const CompactText& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    friend std::strong_ordering operator<=>(const CompactText& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::string operator+(const CompactText& a, std::string_view b);
    friend std::string operator+(std::string_view a, const CompactText& b);
    friend std::string operator+(const CompactText& a, const CompactText& b);

private:
    static constexpr std::uint8_t kBorrowed = 0x40;
    static constexpr std::uint8_t kOwned = 0x80;

    std::uint8_t tag() const noexcept { return static_cast<std::uint8_t>(bytes_[15]); }
    const char* farData() const noexcept {
        const char* text;
        std::memcpy(&text, bytes_, sizeof text);
        return text;
    }
    std::uint32_t farSize() const noexcept {
        std::uint32_t size;
        std::memcpy(&size, bytes_ + 8, sizeof size);
        return size;
    }
    void setFar(const char* text, std::uint32_t size, std::uint8_t kind) noexcept {
        std::memcpy(bytes_, &text, sizeof text);
        std::memcpy(bytes_ + 8, &size, sizeof size);
        std::memset(bytes_ + 12, 0, 3);
        bytes_[15] = static_cast<char>(kind);
    }
    void assignCopy(std::string_view text);
    void copyFrom(const CompactText& other);
    void moveFrom(CompactText& other);
    void release() noexcept {
        if (tag() == kOwned) {
            freeOwned();
        }
    }
    void freeOwned() noexcept;

    alignas(8) char bytes_[16];
};

std::ostream& operator<<(std::ostream& out, const CompactText& text);

} // namespace cartwell

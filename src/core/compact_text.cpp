/*
 * Implements copying, moving and freeing for a 16-byte text whose last byte tells what the rest
 * holds: a length up to 15 for bytes in place, or a mark for an owned or a borrowed pointer. Only
 * owned memory is freed, and copying a borrowed text makes an owned one. After a release the bytes
 * must be overwritten, or the stale mark would free the block twice.
 */
#include "compact_text.h"

#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace cartwell {

CompactText& CompactText::operator=(const CompactText& other) {
    if (this != &other) {
        *this = other.view();
    }
    return *this;
}

CompactText& CompactText::operator=(CompactText&& other) {
    if (this != &other) {
        if (other.tag() == kOwned) {
            release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            std::memset(other.bytes_, 0, sizeof other.bytes_);
        } else {
            *this = other.view();
        }
    }
    return *this;
}

CompactText& CompactText::operator=(std::string_view text) {
    // The new bytes may lie inside the old ones, so they are copied before those go.
    CompactText fresh(text);
    // Nothing is released until the copy exists, so a failed allocation leaves the old text
    // intact.
    release();
    std::memcpy(bytes_, fresh.bytes_, sizeof bytes_);
    // Zeroing makes fresh an empty text, so its destructor does not free the block just taken
    // over.
    std::memset(fresh.bytes_, 0, sizeof fresh.bytes_);
    return *this;
}

CompactText& CompactText::operator+=(std::string_view text) {
    return *this = *this + text;
}

void CompactText::clear() noexcept {
    release();
    std::memset(bytes_, 0, sizeof bytes_);
}

// Expects an empty (all-zero) object.
void CompactText::assignCopy(std::string_view text) {
    // A 15-byte text fills bytes 0 to 14 and stores 15 in the last byte; a 16-byte text goes to
    // the heap.
    if (text.size() <= kInlineBytes) {
        std::memcpy(bytes_, text.data(), text.size());
        bytes_[15] = static_cast<char>(text.size());
        return;
    }
    // The far form keeps its length in 32 bits.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("text longer than 4 GB");
    }
    auto* copy = static_cast<char*>(std::malloc(text.size()));
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(copy, text.data(), text.size());
    setFar(copy, static_cast<std::uint32_t>(text.size()), kOwned);
}

void CompactText::copyFrom(const CompactText& other) {
    if (other.tag() <= kInlineBytes) {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        return;
    }
    assignCopy(other.view());
}

void CompactText::moveFrom(CompactText& other) {
    if (other.tag() == kOwned) {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        std::memset(other.bytes_, 0, sizeof other.bytes_);
        return;
    }
    // A borrowed pointer is not taken over, since its bytes live only as long as the source's
    // record.
    copyFrom(other);
}

void CompactText::freeOwned() noexcept {
    std::free(const_cast<char*>(farData()));
}

std::string operator+(const CompactText& a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a.view()).append(b);
    return out;
}

std::string operator+(std::string_view a, const CompactText& b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a).append(b.view());
    return out;
}

std::string operator+(const CompactText& a, const CompactText& b) {
    return a + b.view();
}

std::ostream& operator<<(std::ostream& out, const CompactText& text) {
    return out << text.view();
}

} // namespace cartwell

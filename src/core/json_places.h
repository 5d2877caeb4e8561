#pragma once

// Where the decoder puts a text it has read, and how it matches a member name: shared by the
// On-Demand reader and the one that walks the structural index. Internal to core.

#include "compact_text.h"
#include "json_tokens.h"
#include "json_words.h"
#include "record_arena.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace cartwell::json_places {

// Texts without escapes straight from the padded input; false for one with an escape.
[[gnu::always_inline]] inline bool placeShortRaw(std::string_view text, CompactText& out) {
#ifdef __SSE2__
    // One compare of 16 bytes instead of two masked words: a third of the instructions.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
    const auto backslashes =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
    if ((backslashes & ((1u << text.size()) - 1)) != 0) {
        return false;
    }
#else
    if (json_tokens::hasShortBackslash(text)) {
        return false;
    }
#endif
    out.setShortFromPadded(text.data(), text.size());
    return true;
}

// Copied a word at a time into the arena while looking for a backslash, one pass instead of
// a scan and a copy. The room taken is whole words; only the text's bytes are kept. False for
// a text with an escape or one the arena has no room for.
[[gnu::always_inline]] inline bool placeLongRaw(std::string_view text, CompactText& out,
                                                RecordArena* arena) {
    using json_words::hasZeroByte;
    using json_words::load8;
    constexpr std::uint64_t kBackslashes = json_words::kOnes * '\\';
    const std::size_t size = text.size();
    char* room = arena != nullptr && size <= UINT32_MAX
                     ? arena->peekText((size + 7) & ~std::size_t{7})
                     : nullptr;
    if (room == nullptr) {
        return false;
    }
    std::size_t pos = 0;
    for (; pos + 8 <= size; pos += 8) {
        const std::uint64_t word = load8(text.data() + pos);
        if (hasZeroByte(word ^ kBackslashes)) {
            return false;
        }
        std::memcpy(room + pos, &word, 8);
    }
    if (pos < size) {
        const std::uint64_t word =
            load8(text.data() + pos) & (~std::uint64_t{0} >> (64 - 8 * (size - pos)));
        if (hasZeroByte(word ^ kBackslashes)) {
            return false;
        }
        std::memcpy(room + pos, &word, 8);
    }
    arena->takeText(size);
    out.setBorrowed(room, static_cast<std::uint32_t>(size));
    return true;
}

inline void placeText(std::string_view text, std::string& out, RecordArena*, bool) {
    out.assign(text);
}

// A short text fits in the field itself, a long one goes next to its record in the arena.
// `padded`: the text lies in simdjson's input, which has room to read past its end.
[[gnu::always_inline]] inline void placeText(std::string_view text, CompactText& out,
                                             RecordArena* arena, bool padded) {
    if (text.size() <= CompactText::kInlineBytes) {
        if (padded) {
            out.setShortFromPadded(text.data(), text.size());
        } else {
            out = text;
        }
        return;
    }
    if (arena != nullptr && text.size() <= UINT32_MAX) {
        if (char* room = arena->allocateText(text.size())) {
            std::memcpy(room, text.data(), text.size());
            out.setBorrowed(room, static_cast<std::uint32_t>(text.size()));
            return;
        }
    }
    out = text;
}

// A member name followed by its closing quote, compared as two masked words against the
// padded input; names of 16 bytes or more are compared byte by byte.
struct KeyPattern {
    std::string_view name;
    std::uint64_t word[2]{};
    std::uint64_t mask[2]{};
    bool short_ = false;

    explicit KeyPattern(std::string_view fieldName) : name(fieldName) {
        if (name.size() >= 16) {
            return;
        }
        char bytes[16]{};
        char masks[16]{};
        std::memcpy(bytes, name.data(), name.size());
        bytes[name.size()] = '"';
        std::memset(masks, 0xFF, name.size() + 1);
        std::memcpy(word, bytes, sizeof word);
        std::memcpy(mask, masks, sizeof mask);
        short_ = true;
    }

    // `raw`: the key's first byte after its opening quote.
    [[gnu::always_inline]] bool matches(const char* raw) const {
        using json_words::load8;
        if (!short_) {
            return std::memcmp(raw, name.data(), name.size()) == 0 && raw[name.size()] == '"';
        }
        return (((load8(raw) ^ word[0]) & mask[0]) | ((load8(raw + 8) ^ word[1]) & mask[1])) == 0;
    }
};

} // namespace cartwell::json_places

#include "indexed_array_reader.h"

#include "json_places.h"
#include "json_tokens.h"
#include "orm_reload.h"
#include "page_prefault.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace cartwell {

namespace {

using json_places::KeyPattern;
using Indexer = simdjson::internal::dom_parser_implementation;

using IndexerPtr = StructuralIndexRoom::IndexerPtr;

// A document this size or smaller leaves its indexer's buffers to the next one, as a reused
// parser would; a larger one gives them back, so that a huge list does not pin four bytes per
// character of its reply after it is read.
constexpr std::size_t kKeptCapacityBytes = std::size_t{64} << 20;

thread_local IndexerPtr tKeptIndexer;

void claimPositions(const Indexer& indexer) noexcept {
    prefault::claim(indexer.structural_indexes.get());
}

// The indexer in `home`, or a new one, with room for a document of `size` bytes; null when it
// cannot be had.
IndexerPtr indexerFor(IndexerPtr& home, std::size_t size) noexcept {
    IndexerPtr indexer = std::move(home);
    if (!indexer) {
        std::unique_ptr<Indexer> made;
        if (simdjson::get_active_implementation()->create_dom_parser_implementation(
                size, simdjson::DEFAULT_MAX_DEPTH, made) == simdjson::SUCCESS) {
            indexer.reset(made.release());
        }
    } else if (indexer->capacity() < size) {
        claimPositions(*indexer);
        if (indexer->set_capacity(size) != simdjson::SUCCESS) {
            indexer.reset();
        }
    }
    return indexer;
}

// Stage 1 over one document, with the buffers kept in `home`. Taken out of it while in use, so
// a nested read on the same thread gets its own.
class StructuralIndex {
public:
    StructuralIndex(simdjson::padded_string_view json, IndexerPtr& home)
        : home_(home), indexer_(indexerFor(home, json.size())) {
        if (indexer_) {
            built_ =
                indexer_->stage1(reinterpret_cast<const std::uint8_t*>(json.data()), json.size(),
                                 simdjson::stage1_mode::regular) == simdjson::SUCCESS;
        }
    }
    ~StructuralIndex() {
        if (indexer_ && indexer_->capacity() <= kKeptCapacityBytes) {
            home_ = std::move(indexer_);
        }
    }
    StructuralIndex(const StructuralIndex&) = delete;
    StructuralIndex& operator=(const StructuralIndex&) = delete;

    bool built() const { return built_; }
    const std::uint32_t* positions() const { return indexer_->structural_indexes.get(); }
    std::uint32_t count() const { return indexer_->n_structural_indexes; }
    // Unescapes the text whose content starts at `content` into `out`, which has room for its
    // raw length and simdjson's padding; the end written, or nullptr for a bad escape.
    std::uint8_t* unescape(const char* content, char* out) const {
        return indexer_->parse_string(reinterpret_cast<const std::uint8_t*>(content),
                                      reinterpret_cast<std::uint8_t*>(out));
    }

private:
    IndexerPtr& home_;
    IndexerPtr indexer_;
    bool built_ = false;
};

// What the walk does for one member: its name with the closing quote, where its value goes in
// the record and of which kind it is. Built once from R::Fields(), RowID first, so that the walk
// reads a flat table instead of member pointers.
struct MemberStep {
    KeyPattern name;
    std::uint32_t offset;
    FieldKind kind;
    char after; // ',' between members, '}' after the last
};

template <class R> std::uint32_t offsetOf(const R& probe, const void* member) {
    return static_cast<std::uint32_t>(static_cast<const char*>(member) -
                                      reinterpret_cast<const char*>(&probe));
}

template <class R> const std::vector<MemberStep>& memberSteps() {
    static const std::vector<MemberStep> steps = [] {
        const R probe;
        std::vector<MemberStep> built;
        built.push_back({KeyPattern("RowID"), offsetOf(probe, &probe.ID), FieldKind::Int64, ','});
        for (const auto& field : R::Fields()) {
            const void* member = nullptr;
            switch (field.kind) {
            case FieldKind::Text:
                member = &(probe.*field.text);
                break;
            case FieldKind::TimeLog:
            case FieldKind::CreateTime:
            case FieldKind::ModTime:
            case FieldKind::Int64:
                member = &(probe.*field.integer);
                break;
            case FieldKind::Currency:
                member = &(probe.*field.currency);
                break;
            case FieldKind::Boolean:
                member = &(probe.*field.boolean);
                break;
            }
            built.push_back({KeyPattern(field.name), offsetOf(probe, member), field.kind, ','});
        }
        built.back().after = '}';
        return built;
    }();
    return steps;
}

// Reads the records of a document already indexed. Every value sits between two structurals,
// so its token runs from its own position to the next one's; a token with anything else in it
// (blanks after a value included) is not taken, and the whole document goes back to the caller.
template <class R> class IndexedRecordWalk {
    static_assert(std::is_same_v<typename R::Text, CompactText>);

public:
    IndexedRecordWalk(const char* json, const StructuralIndex& index, RecordArena& arena)
        : json_(json), at_(index.positions()), count_(index.count()), index_(index), arena_(arena) {
    }

    bool read(TOrmObjArray<R>& records) {
        if (count_ < 2 || charAt(0) != '[') {
            return false;
        }
        if (charAt(1) == ']') {
            return count_ == 2;
        }
        // '{', four structurals a member (name, colon, value, comma or brace), then ',' or ']'.
        const auto perRecord = static_cast<std::uint32_t>(4 * steps_.size() + 2);
        records.reserve(count_ / perRecord);
        std::uint32_t next = 1;
        for (;;) {
            if (count_ - next < perRecord || charAt(next) != '{') {
                return false;
            }
            std::unique_ptr<R> record(new (arena_) R);
            if (!readMembers(at_ + next + 1, reinterpret_cast<char*>(record.get()))) {
                return false;
            }
            records.push_back(std::move(record));
            next += perRecord;
            const char after = charAt(next - 1);
            if (after == ']') {
                return next == count_;
            }
            if (after != ',') {
                return false;
            }
        }
    }

private:
    char charAt(std::uint32_t structural) const { return json_[at_[structural]]; }

    // `member`: the positions of the first name and everything after it; `record`: the
    // record's bytes, where each step's offset finds its field.
    [[gnu::flatten]] bool readMembers(const std::uint32_t* member, char* record) {
        const char* json = json_;
        for (const MemberStep& step : steps_) {
            const std::uint32_t name = member[0];
            const std::uint32_t start = member[2];
            const std::uint32_t end = member[3];
            member += 4;
            if (json[name] != '"' || !step.name.matches(json + name + 1) ||
                json[member[-3]] != ':' || json[end] != step.after ||
                !readValue(start, end, record + step.offset, step.kind)) {
                return false;
            }
        }
        return true;
    }

    [[gnu::always_inline]] bool readValue(std::uint32_t start, std::uint32_t end, char* field,
                                          FieldKind kind) {
        switch (kind) {
        case FieldKind::Text:
            return readText(start, end, *reinterpret_cast<CompactText*>(field));
        case FieldKind::TimeLog:
        case FieldKind::CreateTime:
        case FieldKind::ModTime:
        case FieldKind::Int64:
            return json_tokens::readShortInteger(token(start, end),
                                                 *reinterpret_cast<std::int64_t*>(field));
        case FieldKind::Currency:
            return json_tokens::readShortCurrency(token(start, end),
                                                  *reinterpret_cast<Currency*>(field));
        case FieldKind::Boolean:
            return readBoolean(token(start, end), *reinterpret_cast<bool*>(field));
        }
        return false;
    }

    std::string_view token(std::uint32_t start, std::uint32_t end) const {
        return {json_ + start, end - start};
    }

    static bool readBoolean(std::string_view token, bool& out) {
        if (token == "true" || token == "false") {
            out = token.size() == 4;
            return true;
        }
        return false;
    }

    // The closing quote is the byte before the next structural unless blanks follow it.
    [[gnu::always_inline]] bool readText(std::uint32_t start, std::uint32_t end, CompactText& out) {
        if (end - start < 2 || json_[start] != '"' || json_[end - 1] != '"') {
            return false;
        }
        const std::string_view content(json_ + start + 1, end - start - 2);
        if (content.size() <= CompactText::kInlineBytes
                ? json_places::placeShortRaw(content, out)
                : json_places::placeLongRaw(content, out, &arena_)) {
            return true;
        }
        if (!json_tokens::hasBackslash(content)) {
            json_places::placeText(content, out, &arena_, true);
            return true;
        }
        return readEscapedText(content, out);
    }

    [[gnu::noinline]] bool readEscapedText(std::string_view content, CompactText& out) {
        scratch_.resize(content.size() + simdjson::SIMDJSON_PADDING);
        const std::uint8_t* end = index_.unescape(content.data(), scratch_.data());
        if (end == nullptr) {
            return false;
        }
        const auto size =
            static_cast<std::size_t>(reinterpret_cast<const char*>(end) - scratch_.data());
        json_places::placeText({scratch_.data(), size}, out, &arena_, false);
        return true;
    }

    const char* json_;
    const std::uint32_t* at_;
    std::uint32_t count_;
    const StructuralIndex& index_;
    RecordArena& arena_;
    const std::vector<MemberStep>& steps_ = memberSteps<R>();
    std::string scratch_;
};

} // namespace

template <ArenaRecord R>
bool ReadIndexedRecordArray(simdjson::padded_string_view json, TOrmObjArray<R>& records,
                            StructuralIndexRoom* room) {
    if (json.size() == 0) {
        return false;
    }
    const StructuralIndex index(json, room != nullptr ? room->slot() : tKeptIndexer);
    if (!index.built()) {
        return false;
    }
    RecordArena arena(json.size());
    TOrmObjArray<R> read;
    if (!IndexedRecordWalk<R>(json.data(), index, arena).read(read)) {
        return false;
    }
    records = std::move(read);
    return true;
}

void StructuralIndexRoom::Free::operator()(Indexer* indexer) const noexcept {
    claimPositions(*indexer);
    delete indexer;
}

std::span<std::byte> StructuralIndexRoom::prepare(std::size_t bytes) noexcept {
    if (bytes == 0 || bytes > kKeptCapacityBytes) {
        return {};
    }
    indexer_ = indexerFor(indexer_, bytes);
    if (!indexer_) {
        return {};
    }
    // Stage 1 writes at most one position per byte, and a few past the last.
    return {reinterpret_cast<std::byte*>(indexer_->structural_indexes.get()),
            (bytes + 8) * sizeof(std::uint32_t)};
}

template bool ReadIndexedRecordArray<TOrmReload>(simdjson::padded_string_view,
                                                 TOrmObjArray<TOrmReload>&, StructuralIndexRoom*);

} // namespace cartwell

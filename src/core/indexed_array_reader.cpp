#include "indexed_array_reader.h"

#include "json_places.h"
#include "json_tokens.h"
#include "orm_reload.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cartwell {

namespace {

using json_places::KeyPattern;
using Indexer = simdjson::internal::dom_parser_implementation;

// A reply this size or smaller leaves its indexer's buffers to the thread's next one, as a
// reused parser would; a larger one gives them back, so that a huge list does not pin four
// bytes per character of its reply after it is read.
constexpr std::size_t kKeptCapacityBytes = std::size_t{64} << 20;

thread_local std::unique_ptr<Indexer> tKeptIndexer;

// Stage 1 over one document, with the thread's kept buffers when there are any. Taken out of
// the thread's slot while in use, so a nested read on the same thread gets its own.
class StructuralIndex {
public:
    explicit StructuralIndex(simdjson::padded_string_view json)
        : indexer_(std::move(tKeptIndexer)) {
        const std::size_t size = json.size();
        if (!indexer_) {
            if (simdjson::get_active_implementation()->create_dom_parser_implementation(
                    size, simdjson::DEFAULT_MAX_DEPTH, indexer_) != simdjson::SUCCESS) {
                indexer_.reset();
                return;
            }
        } else if (indexer_->capacity() < size &&
                   indexer_->set_capacity(size) != simdjson::SUCCESS) {
            return;
        }
        built_ = indexer_->stage1(reinterpret_cast<const std::uint8_t*>(json.data()), size,
                                  simdjson::stage1_mode::regular) == simdjson::SUCCESS;
    }
    ~StructuralIndex() {
        if (indexer_ && indexer_->capacity() <= kKeptCapacityBytes) {
            tKeptIndexer = std::move(indexer_);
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
    std::unique_ptr<Indexer> indexer_;
    bool built_ = false;
};

template <class R> const std::vector<KeyPattern>& keyPatterns() {
    static const std::vector<KeyPattern> patterns = [] {
        std::vector<KeyPattern> built;
        for (const auto& field : R::Fields()) {
            built.emplace_back(field.name);
        }
        return built;
    }();
    return patterns;
}

// Reads the records of a document already indexed. Every value sits between two structurals,
// so its token runs from its own position to the next one's; a token with anything else in it
// (blanks included) is not taken, and the whole document goes back to the caller.
template <class R> class IndexedRecordWalk {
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
        const std::uint32_t perRecord = 4 * static_cast<std::uint32_t>(fields_.size() + 1) + 2;
        records.reserve(count_ / perRecord);
        std::uint32_t next = 1;
        for (;;) {
            if (count_ - next < perRecord || charAt(next) != '{') {
                return false;
            }
            std::unique_ptr<R> record(new (arena_) R);
            if (!readMembers(at_ + next + 1, *record)) {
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

    // `member`: the positions of the first name and everything after it.
    [[gnu::always_inline]] bool readMembers(const std::uint32_t* member, R& record) {
        if (!hasName(member, rowId_) || !readInteger(member[2], member[3], record.ID) ||
            json_[member[3]] != ',') {
            return false;
        }
        member += 4;
        const std::size_t last = fields_.size() - 1;
        for (std::size_t i = 0; i <= last; ++i, member += 4) {
            if (!hasName(member, patterns_[i]) || !readValue(member[2], member[3], record, i) ||
                json_[member[3]] != (i == last ? '}' : ',')) {
                return false;
            }
        }
        return true;
    }

    [[gnu::always_inline]] bool hasName(const std::uint32_t* member, const KeyPattern& name) const {
        return json_[member[0]] == '"' && name.matches(json_ + member[0] + 1) &&
               json_[member[1]] == ':';
    }

    [[gnu::always_inline]] bool readValue(std::uint32_t start, std::uint32_t end, R& record,
                                          std::size_t i) {
        const FieldInfo<R>& field = fields_[i];
        switch (field.kind) {
        case FieldKind::Text:
            return readText(start, end, record.*field.text);
        case FieldKind::TimeLog:
        case FieldKind::CreateTime:
        case FieldKind::ModTime:
        case FieldKind::Int64:
            return readInteger(start, end, record.*field.integer);
        case FieldKind::Currency:
            return json_tokens::readShortCurrency(token(start, end), record.*field.currency);
        case FieldKind::Boolean:
            return readBoolean(token(start, end), record.*field.boolean);
        }
        return false;
    }

    std::string_view token(std::uint32_t start, std::uint32_t end) const {
        return {json_ + start, end - start};
    }

    [[gnu::always_inline]] bool readInteger(std::uint32_t start, std::uint32_t end,
                                            std::int64_t& out) const {
        return json_tokens::readShortInteger(token(start, end), out);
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
    const std::span<const FieldInfo<R>> fields_ = R::Fields();
    const std::vector<KeyPattern>& patterns_ = keyPatterns<R>();
    const KeyPattern rowId_{"RowID"};
    std::string scratch_;
};

} // namespace

template <ArenaRecord R>
bool ReadIndexedRecordArray(simdjson::padded_string_view json, TOrmObjArray<R>& records) {
    if (json.size() == 0) {
        return false;
    }
    const StructuralIndex index(json);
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

template bool ReadIndexedRecordArray<TOrmReload>(simdjson::padded_string_view,
                                                 TOrmObjArray<TOrmReload>&);

} // namespace cartwell

#include "config.h"

#include "json_text.h"
#include "platform.h"

#include <charconv>
#include <initializer_list>
#include <limits>
#include <utility>

#include <simdjson.h>

namespace cartwell {

RawUtf8 CacheFolder;
RawUtf8 SettingsFolder;

namespace {

// Far above any real settings or header state; a bigger file is not ours.
constexpr std::size_t kMaxFileBytes = 4 << 20;

bool isDelimiter(char c) {
    return c == '/' || c == platform::kPathDelimiter;
}

// Each name follows exactly one delimiter, its own leading ones dropped; a trailing "/" element
// therefore only adds the final delimiter.
std::string joinPath(std::string path, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        while (!path.empty() && isDelimiter(path.back())) {
            path.pop_back();
        }
        path.push_back(platform::kPathDelimiter);
        while (!name.empty() && isDelimiter(name.front())) {
            name.remove_prefix(1);
        }
        path.append(name);
    }
    return path;
}

struct Member {
    std::string_view name;
    RawUtf8 TConfig::*text = nullptr;
    Currency TConfig::*currency = nullptr;
    std::int32_t TConfig::*integer = nullptr;
};

// The file's members, in the order they are written.
const Member kMembers[] = {
    {"LastUser", &TConfig::LastUser},
    {"Server", &TConfig::Server},
    {"Port", &TConfig::Port},
    {"Location", &TConfig::Location},
    {"FileName", &TConfig::FileName},
    {"VAT", nullptr, &TConfig::VAT},
    {"StockDocWidth", nullptr, nullptr, &TConfig::StockDocWidth},
    {"ChargeMarginPercent", nullptr, nullptr, &TConfig::ChargeMarginPercent},
    {"InitialUserPassword", &TConfig::InitialUserPassword},
};

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

const Member* findMember(std::string_view name) {
    for (const Member& member : kMembers) {
        if (sameNameIgnoringCase(member.name, name)) {
            return &member;
        }
    }
    return nullptr;
}

// Comments of both C styles go; the same characters inside a JSON string stay.
std::string withoutComments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (inString) {
            out.push_back(c);
            if (c == '\\' && i + 1 < text.size()) {
                out.push_back(text[++i]);
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '/' && next == '/') {
            i = text.find('\n', i);
            if (i == std::string_view::npos) {
                break;
            }
            out.push_back('\n');
        } else if (c == '/' && next == '*') {
            i = text.find("*/", i + 2);
            if (i == std::string_view::npos) {
                break;
            }
            ++i;
            out.push_back(' '); // "1/**/2" must not become one token
        } else {
            inString = c == '"';
            out.push_back(c);
        }
    }
    return out;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// JSON's number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view t) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < t.size() && isDigit(t[i])) {
            ++i;
        }
        return i > start;
    };
    if (i < t.size() && t[i] == '-') {
        ++i;
    }
    if (i < t.size() && t[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digits()) {
            return false;
        }
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
            ++i;
        }
        if (!digits()) {
            return false;
        }
    }
    return i == t.size();
}

std::optional<std::int32_t> int32FromText(std::string_view text) {
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A value that does not convert leaves the property as it was.
void assign(TConfig& config, const Member& member, std::string_view text) {
    if (member.text != nullptr) {
        config.*member.text = RawUtf8(text);
    } else if (member.currency != nullptr) {
        if (const auto amount = CurrencyFromText(text)) {
            config.*member.currency = *amount;
        }
    } else if (const auto number = int32FromText(text)) {
        config.*member.integer = *number;
    }
}

// Reads the settings object token by token and applies each member as soon as it is read, so a
// file cut short or broken part-way keeps every member before the damage (a whole-document
// parser would reject it all). Only scalars set properties; nested values are skipped.
class SettingsReader {
public:
    SettingsReader(TConfig& config, std::string_view text) : config_(config), text_(text) {}

    // True when the text was one well-formed object and nothing else.
    bool read() {
        if (!expect('{')) {
            return false;
        }
        skipBlanks();
        if (peek() == '}') {
            ++pos_;
            return atEnd();
        }
        while (true) {
            std::string key;
            std::optional<std::string> value;
            if (!readString(key) || !expect(':') || !readValue(value)) {
                return false;
            }
            if (const Member* member = findMember(key); member != nullptr && value) {
                assign(config_, *member, *value);
            }
            skipBlanks();
            const char next = peek();
            ++pos_;
            if (next == '}') {
                return atEnd();
            }
            if (next != ',') {
                return false;
            }
        }
    }

private:
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void skipBlanks() {
        while (pos_ < text_.size() && isBlank(text_[pos_])) {
            ++pos_;
        }
    }
    bool expect(char c) {
        skipBlanks();
        if (peek() != c) {
            return false;
        }
        ++pos_;
        return true;
    }
    bool atEnd() {
        skipBlanks();
        return pos_ == text_.size();
    }
    // The index after the closing quote of the string starting at pos_, or npos when cut off.
    std::size_t stringEnd() const {
        for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
            if (text_[i] == '\\') {
                ++i;
            } else if (text_[i] == '"') {
                return i + 1;
            } else if (static_cast<unsigned char>(text_[i]) < 0x20) {
                return std::string_view::npos;
            }
        }
        return std::string_view::npos;
    }
    // A string token, its escapes decoded by simdjson.
    bool readString(std::string& out) {
        skipBlanks();
        if (peek() != '"') {
            return false;
        }
        const std::size_t end = stringEnd();
        if (end == std::string_view::npos) {
            return false;
        }
        const simdjson::padded_string token(text_.substr(pos_, end - pos_));
        simdjson::ondemand::document document;
        std::string_view decoded;
        if (parser_.iterate(token).get(document) || document.get_string().get(decoded)) {
            return false;
        }
        out.assign(decoded);
        pos_ = end;
        return true;
    }
    // An object or array, skipped whole; false when it does not close.
    bool skipNested() {
        std::string closers;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '"') {
                const std::size_t end = stringEnd();
                if (end == std::string_view::npos) {
                    return false;
                }
                pos_ = end;
                continue;
            }
            ++pos_;
            if (c == '{' || c == '[') {
                closers.push_back(c == '{' ? '}' : ']');
            } else if (c == '}' || c == ']') {
                if (closers.empty() || closers.back() != c) {
                    return false;
                }
                closers.pop_back();
                if (closers.empty()) {
                    return true;
                }
            }
        }
        return false;
    }
    // A string's content, a number's or boolean's own text, empty for null; no value for a
    // nested object or array.
    bool readValue(std::optional<std::string>& value) {
        skipBlanks();
        const char first = peek();
        if (first == '"') {
            std::string text;
            if (!readString(text)) {
                return false;
            }
            value = std::move(text);
            return true;
        }
        if (first == '{' || first == '[') {
            return skipNested();
        }
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !isBlank(text_[pos_]) && text_[pos_] != ',' &&
               text_[pos_] != '}' && text_[pos_] != ']') {
            ++pos_;
        }
        const std::string_view token = text_.substr(start, pos_ - start);
        if (pos_ == text_.size()) {
            return false; // a scalar at the very end may itself be cut short
        }
        if (token == "null") {
            value.emplace();
        } else if (token == "true" || token == "false" || isJsonNumber(token)) {
            value.emplace(token);
        } else {
            return false;
        }
        return true;
    }

    TConfig& config_;
    std::string_view text_;
    std::size_t pos_ = 0;
    simdjson::ondemand::parser parser_;
};

std::string_view withoutByteOrderMark(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    return text;
}

// Members are applied as they are read, so a damaged file keeps what came before the damage.
// True when the file was whole.
bool parseInto(TConfig& config, std::string_view text) {
    const std::string json = withoutComments(withoutByteOrderMark(text));
    return SettingsReader(config, json).read();
}

// Whether replacing the file would lose something a person may want back: it has content, but
// not a settings object we can read whole.
bool isDamaged(std::string_view text) {
    TConfig scratch("", "");
    const std::string json = withoutComments(withoutByteOrderMark(text));
    if (json.find_first_not_of(" \t\r\n") == std::string::npos) {
        return false;
    }
    return !SettingsReader(scratch, json).read();
}

} // namespace

void CreateFolders() {
    const std::string profile = platform::profileFolder();
    if (profile.empty()) {
        // Nowhere private to put them; the settings then stay at their creation values.
        CacheFolder.clear();
        SettingsFolder.clear();
        return;
    }
    CacheFolder = joinPath(profile, {"Documents", "Fenbyworks", "Cartwell", "Cache", "/"});
    SettingsFolder = joinPath(profile, {"Documents", "Fenbyworks", "Cartwell", "Settings", "/"});
    platform::createFolders(CacheFolder);
    platform::createFolders(SettingsFolder);
}

TConfig::TConfig(RawUtf8 ALocation, RawUtf8 AFileName)
    : Location(std::move(ALocation)), FileName(std::move(AFileName)) {}

std::string TConfig::settingsFileName(std::string_view AFileName) const {
    return AFileName.empty() ? Location + FileName : std::string(AFileName);
}

void TConfig::Load(std::string_view AFileName) noexcept {
    try {
        if (const auto text = platform::readWholeFile(settingsFileName(AFileName), kMaxFileBytes)) {
            parseInto(*this, *text);
        }
    } catch (...) {
        // Out of memory while reading settings: keep what we have.
    }
}

std::string TConfig::ToJson() const {
    std::string out = "{\n";
    for (const Member& member : kMembers) {
        out += "  ";
        AppendJsonString(out, member.name);
        out += ": ";
        if (member.text != nullptr) {
            AppendJsonString(out, this->*member.text);
        } else if (member.currency != nullptr) {
            AppendCurrencyText(out, this->*member.currency);
        } else {
            AppendJsonInteger(out, this->*member.integer);
        }
        out += &member == &kMembers[std::size(kMembers) - 1] ? "\n" : ",\n";
    }
    out += "}\n";
    return out;
}

bool TConfig::Save(std::string_view AFileName) const noexcept {
    try {
        const std::string file = settingsFileName(AFileName);
        // A damaged file may hold members (Location, InitialUserPassword) that the load could
        // not reach; it is kept beside the new one instead of being overwritten unseen.
        if (const auto old = platform::readWholeFile(file, kMaxFileBytes); old && isDamaged(*old)) {
            if (!platform::writeFileReplacing(file + ".damaged", *old)) {
                return noteSave(false);
            }
        }
        return noteSave(platform::writeFileReplacing(file, ToJson()));
    } catch (...) {
        return noteSave(false);
    }
}

std::string TConfig::LayoutFileName(std::string_view AName) const {
    std::string file = Location;
    file.append(AName);
    file += ".dat";
    return file;
}

std::optional<std::string> TConfig::LoadLayout(std::string_view AName) const noexcept {
    try {
        return platform::readWholeFile(LayoutFileName(AName), kMaxFileBytes);
    } catch (...) {
        return std::nullopt;
    }
}

bool TConfig::SaveLayout(std::string_view AName, std::string_view bytes) const noexcept {
    try {
        return noteSave(platform::writeFileReplacing(LayoutFileName(AName), bytes));
    } catch (...) {
        return noteSave(false);
    }
}

bool TConfig::noteSave(bool saved) const noexcept {
    FSaveFailed = FSaveFailed || !saved;
    return saved;
}

} // namespace cartwell

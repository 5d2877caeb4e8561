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

std::string_view trimRight(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// A number's own text or a string's content; nothing for other JSON types.
std::optional<std::string_view> scalarText(simdjson::ondemand::value& value) {
    simdjson::ondemand::json_type type;
    if (value.type().get(type)) {
        return std::nullopt;
    }
    std::string_view text;
    switch (type) {
    case simdjson::ondemand::json_type::string:
        if (value.get_string().get(text)) {
            return std::nullopt;
        }
        return text;
    case simdjson::ondemand::json_type::number:
    case simdjson::ondemand::json_type::boolean:
        return trimRight(value.raw_json_token());
    case simdjson::ondemand::json_type::null:
        return std::string_view();
    default:
        return std::nullopt;
    }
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
void assign(TConfig& config, const Member& member, simdjson::ondemand::value& value) {
    const auto text = scalarText(value);
    if (!text) {
        return;
    }
    if (member.text != nullptr) {
        config.*member.text = RawUtf8(*text);
    } else if (member.currency != nullptr) {
        if (const auto amount = CurrencyFromText(*text)) {
            config.*member.currency = *amount;
        }
    } else if (const auto number = int32FromText(*text)) {
        config.*member.integer = *number;
    }
}

// Members are applied as they are read, so a damaged file keeps what came before the damage.
void parseInto(TConfig& config, std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    const simdjson::padded_string json(withoutComments(text));
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    simdjson::ondemand::object object;
    if (parser.iterate(json).get(document) || document.get_object().get(object)) {
        return;
    }
    for (auto field : object) {
        std::string_view key;
        if (field.error() || field.unescaped_key().get(key)) {
            return;
        }
        simdjson::ondemand::value value;
        if (field.value().get(value)) {
            return;
        }
        if (const Member* member = findMember(key)) {
            assign(config, *member, value);
        }
    }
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
        return platform::writeFileReplacing(settingsFileName(AFileName), ToJson());
    } catch (...) {
        return false;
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
        return platform::writeFileReplacing(LayoutFileName(AName), bytes);
    } catch (...) {
        return false;
    }
}

} // namespace cartwell

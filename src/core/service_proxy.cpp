/*
 * Carries out the parts of a remote call that do not depend on argument types: checking a method
 * against the contract, posting the request, and finding the returned values in the reply. A reply
 * may wrap them in an object with a result member or be the bare array or object. A mismatch
 * between proxy and contract throws std::logic_error, since it is a programming mistake, while a
 * failed request or an unusable reply throws RestError. The parser is a member reused between
 * calls, so a reply must be read completely before the next one is parsed.
 */
#include "service_proxy.h"

#include "json_text.h"

#include <stdexcept>

namespace cartwell {

namespace marshal {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Equal lengths also make it valid to index b by a's positions below.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        // Lower and upper case lie 32 apart in ASCII: r is 114 and becomes R, 82. The range test
        // keeps other characters from being shifted.
        x = (x >= 'a' && x <= 'z') ? static_cast<char>(x - 32) : x;
        y = (y >= 'a' && y <= 'z') ? static_cast<char>(y - 32) : y;
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace marshal

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// `{"result":` at the start of the body, after blanks, the name in any letter case.
bool startsWithResultMember(std::string_view body) {
    std::size_t i = 0;
    while (i < body.size() && isBlank(body[i])) {
        ++i;
    }
    constexpr std::string_view kPrefix = "{\"result\":";
    // i never exceeds the size, so the subtraction cannot wrap. The prefix has 10 characters and
    // is compared as it stands, so a blank inside it makes the test fail.
    return body.size() - i >= kPrefix.size() &&
           marshal::equalsIgnoringAsciiCase(body.substr(i, kPrefix.size()), kPrefix);
}

} // namespace

ServiceProxy::ServiceProxy(std::shared_ptr<RestConnection> client, const ContractInfo& contract)
    : client_(std::move(client)), contract_(contract) {
    // Checked once here, because post uses the pointer without testing it.
    if (!client_) {
        throw std::logic_error(std::string(contract_.interfaceName) +
                               ": proxy without a connection");
    }
}

// The index is tested before it is used to look up the parameters, so one that is out of range
// throws and is never followed.
const MethodInfo& ServiceProxy::method(std::size_t index, std::size_t argumentCount) const {
    if (index >= contract_.methods.size() ||
        contract_.methods[index].params.size() != argumentCount) {
        throw std::logic_error(std::string(contract_.interfaceName) +
                               ": proxy method does not match the contract");
    }
    return contract_.methods[index];
}

// The caller has already compared the types; this only builds the message, which names the
// parameter.
void ServiceProxy::checkParameter(const MethodInfo& method, std::size_t index, bool matches) const {
    if (!matches) {
        throw std::logic_error(
            std::string(contract_.interfaceName) + "." + std::string(method.name) + ": parameter " +
            std::string(method.params[index].name) + " does not match the contract");
    }
}

RestReply ServiceProxy::post(const MethodInfo& method, const std::string& body) {
    const std::string path = std::string(contract_.serviceName) + "." + std::string(method.name);
    RestReply reply = client_->Post(path, body);
    if (!reply.isSuccess()) {
        // fail throws, so post returns successful replies only. The root is added for the message,
        // as the connection was given just the path below it.
        fail(method, RestConnection::ErrorText(client_->settings().root + "/" + path, reply),
             reply.error);
    }
    return reply;
}

// The reply is taken by reference because its body may be repaired and moved to a new buffer. The
// returned value points into that body, the document and the parser, so all three must stay in
// place until it has been read.
simdjson::ondemand::value ServiceProxy::returnedValues(const MethodInfo& method, RestReply& reply,
                                                       simdjson::ondemand::document& document) {
    const bool resultMember = startsWithResultMember(reply.body);
    simdjson::ondemand::value value;
    auto iterate = [&] {
        // The capacity is passed so that the parser can count the unused bytes after the text as
        // the padding it needs.
        const simdjson::padded_string_view padded(reply.body.data(), reply.body.size(),
                                                  reply.body.capacity());
        // Sized with an eighth to spare: a list that grows by a few rows between refreshes
        // would otherwise have the parser allocate, and fault in, its index anew each time.
        if (parser_.capacity() < padded.length()) {
            // Should it fail, iterate() asks for no more than the reply itself.
            [[maybe_unused]] const auto sized =
                parser_.allocate(padded.length() + padded.length() / 8);
        }
        // With the spare eighth, a reply of 800,000 bytes makes room for 900,000, and a following
        // one of 850,000 needs no new allocation.
        return parser_.iterate(padded).get(document);
    };
    simdjson::error_code parsed = iterate();
    if (parsed == simdjson::UTF8_ERROR) {
        // A string stored by another client in a legacy encoding must not cost every user the
        // whole reply: each bad sequence becomes U+FFFD. Valid replies never come here, since
        // the parser validates the whole document anyway.
        reply.body = ReplaceInvalidUtf8(reply.body);
        // The repaired string is a new one that may have no spare room, so the padding is reserved
        // before the body is parsed again.
        reply.body.reserve(reply.body.size() + simdjson::SIMDJSON_PADDING);
        parsed = iterate();
    }
    if (parsed != simdjson::SUCCESS) {
        // Both branches throw. Which message is used depends on whether the reply at least began
        // like a result object.
        resultMember ? failContent(method, reply.body)
                     : fail(method, "JSON array/object result expected");
    }
    if (resultMember) {
        simdjson::ondemand::object object;
        bool found = false;
        if (document.get_object().get(object) == simdjson::SUCCESS) {
            // Members are visited in order, since the parser does not go back. The first one named
            // result decides, and a key that cannot be read ends the search as not found.
            for (auto field : object) {
                std::string_view key;
                if (field.unescaped_key().get(key) != simdjson::SUCCESS) {
                    break;
                }
                if (marshal::equalsIgnoringAsciiCase(key, "result")) {
                    found = field.value().get(value) == simdjson::SUCCESS;
                    break;
                }
            }
        }
        if (!found) {
            failContent(method, reply.body);
        }
    } else if (document.get_value().get(value) != simdjson::SUCCESS) {
        fail(method, "JSON array/object result expected");
    }
    // Looking at the type does not use the value up, so the caller can still read it from the
    // start.
    simdjson::ondemand::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS ||
        (type != simdjson::ondemand::json_type::array &&
         type != simdjson::ondemand::json_type::object)) {
        // A value that cannot be read at all is reported with an excerpt of the body; a readable
        // one of the wrong kind, as in {"result":5}, gets the shorter message.
        resultMember&& value.type().error() != simdjson::SUCCESS
            ? failContent(method, reply.body)
            : fail(method, "JSON array/object result expected");
    }
    return value;
}

// Maps a name in a reply to a position, with the one after the last parameter standing for the
// result: for a method with 3 parameters, Result gives 3. The word result matches in any letter
// case, parameter names only exactly, and a parameter that is not returned gives kNoSlot.
std::size_t ServiceProxy::slotByName(const MethodInfo& method, std::string_view name) {
    if (marshal::equalsIgnoringAsciiCase(name, "result")) {
        return method.params.size();
    }
    for (std::size_t i = 0; i < method.params.size(); ++i) {
        if (method.params[i].isReturned() && method.params[i].name == name) {
            return i;
        }
    }
    return kNoSlot;
}

void ServiceProxy::fail(const MethodInfo& method, std::string_view errorText,
                        RestErrorCode code) const {
    throw RestError(std::string(contract_.interfaceName) + "." + std::string(method.name) +
                        " failed: " + std::string(errorText),
                    code);
}

void ServiceProxy::failContent(const MethodInfo& method, std::string_view body) const {
    fail(method, "Invalid returned JSON content: expects {result:...}, got " + ReplyExcerpt(body));
}

// Uses the same numbering as slotByName, so a slot at or past the number of parameters means the
// result, which has its type but no name in the table.
void ServiceProxy::failParameter(const MethodInfo& method, std::size_t slot,
                                 std::string_view detail) const {
    const bool isResult = slot >= method.params.size();
    const std::string_view name = isResult ? "Result" : method.params[slot].name;
    const ParamType type = isResult ? method.result : method.params[slot].type;
    throw RestError(std::string(contract_.interfaceName) + "." + std::string(method.name) +
                        ": cannot read parameter " + std::string(name) + " of type " +
                        std::string(ParamTypeName(type)) + " (" + std::string(detail) +
                        ") from input JSON",
                    RestErrorCode::ReplyBroken);
}

} // namespace cartwell

// The reply envelope: a contract check against the body the server sent, and the error text of a
// reply with any status. The check either passes or throws RestError; the error text shows no
// password hash.

#include "core/connection.h"
#include "core/service_contracts.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace cartwell;

bool isBlankOrColon(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':';
}

// Wherever a UserPass name stands in the text, a string after it is the mask.
void checkMasked(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    constexpr std::string_view kName = "\"userpass\"";
    for (std::size_t at = lower.find(kName); at != std::string::npos;
         at = lower.find(kName, at + 1)) {
        std::size_t value = at + kName.size();
        while (value < text.size() && isBlankOrColon(text[value])) {
            ++value;
        }
        if (value < text.size() && text[value] == '"' && text.compare(value, 5, "\"***\"") != 0) {
            std::fprintf(stderr, "password hash in the error text: %s\n", text.c_str());
            std::abort();
        }
    }
}

void checkErrorText(int status, std::string_view body) {
    RestReply reply;
    reply.status = status;
    reply.body = std::string(body);
    checkMasked(RestConnection::ErrorText("root/UserService.GetUser", reply));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ReplyServer server;
    fuzz::Input input(data, size);
    const std::uint8_t mode = input.byte();
    // 1xx, 204, 205 and 304 carry no body: the transport would wait for one until it times out.
    int status = 200 + (input.byte() << 8 | input.byte()) % 400;
    if (status == 204 || status == 205 || status == 304) {
        status = 200;
    }
    const std::string_view body = input.rest();
    if (mode % 2 == 0) {
        checkErrorText(status, body);
        return 0;
    }
    const auto contracts = AllContracts();
    server.setReply((mode & 2) != 0 ? status : 200, body);
    try {
        DefineService(*server.connection(), *contracts[(mode >> 2) % contracts.size()]);
    } catch (const RestError&) {
        // the refusal a wrong contract must give
    }
    server.forget();
    return 0;
}

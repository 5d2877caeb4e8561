/*
 * Opens and closes the program's one connection to the application server and refuses a server
 * whose service contracts differ from the client's. ConnectToServer drops the old state, builds
 * the client from the endpoint in use and the model's root, runs DefineService for each contract,
 * and only then creates the proxies, which share the client. Failures leave as RestError. The
 * state lives in the namespace globals, which DisconnectFromServer empties.
 */
#include "connection.h"

#include "service_proxies.h"
#include "version_info.h"

#include <simdjson.h>

#ifndef CARTWELL_SERVER_HOST
// A build may define the host itself; this value serves when it does not.
#define CARTWELL_SERVER_HOST "127.0.0.1"
#endif

namespace cartwell {

std::unique_ptr<TOrmUser> CurrentUser;
std::unique_ptr<TOrmModel> RestModel;
std::shared_ptr<RestConnection> RestClient;
std::shared_ptr<IUserService> UserSvc;
std::shared_ptr<IUserLogsService> UserLogsSvc;
std::shared_ptr<IReloadService> ReloadSvc;

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The contract text a reply carries, as JSON, or why there is none: the values are the
// `result` member when the body starts with it, else the whole body (as for a method call);
// from an array its outer brackets are removed, from {"contract":...} the member's value is
// taken, anything else is compared as it stands.
struct ReturnedContract {
    std::string json;
    std::string errorText; // not empty when no contract could be read
};

// With the body {"result":["abc"]} the prefix matches, the first member's value is the array
// ["abc"], and stripping its brackets leaves "abc" with the quotes still on, which is the form
// DefineService compares. An empty array gives an empty text and no error, so the comparison is
// what rejects it.
ReturnedContract returnedContract(const std::string& body) {
    std::size_t start = 0;
    while (start < body.size() && isBlank(body[start])) {
        ++start;
    }
    constexpr std::string_view kPrefix = "{\"result\":";
    const bool resultMember = body.size() - start >= kPrefix.size() &&
                              marshal::equalsIgnoringAsciiCase(
                                  std::string_view(body).substr(start, kPrefix.size()), kPrefix);
    const std::string invalidContent =
        "Invalid returned JSON content: expects {result:...}, got " + ReplyExcerpt(body);
    constexpr std::string_view kNotArrayOrObject = "JSON array/object result expected";

    // The elements read below point into this parser's memory, so everything returned is first
    // turned into strings of its own.
    simdjson::dom::parser parser;
    simdjson::dom::element value;
    if (parser.parse(body).get(value) != simdjson::SUCCESS) {
        return {{}, resultMember ? invalidContent : std::string(kNotArrayOrObject)};
    }
    if (resultMember) {
        simdjson::dom::object object;
        if (value.get_object().get(object) != simdjson::SUCCESS || object.begin() == object.end()) {
            return {{}, invalidContent};
        }
        value = (*object.begin()).value;
    }
    if (value.is_array()) {
        // Minifying drops the blanks around the brackets, so cutting one character at each end
        // removes exactly the brackets.
        const std::string text = simdjson::minify(value);
        return {text.substr(1, text.size() - 2), {}};
    }
    if (!value.is_object()) {
        return {{}, std::string(kNotArrayOrObject)};
    }
    simdjson::dom::element contract;
    if (value["contract"].get(contract) == simdjson::SUCCESS) {
        return {simdjson::minify(contract), {}};
    }
    return {simdjson::minify(value), {}};
}

} // namespace

ServerEndpoint BuiltInServerEndpoint() {
    return {CARTWELL_SERVER_HOST, "12424"};
}

// Returns a reference to the one stored endpoint, so a change made through it takes effect at the
// next ConnectToServer.
ServerEndpoint& ServerEndpointInUse() {
    static ServerEndpoint endpoint = BuiltInServerEndpoint();
    return endpoint;
}

// A failed request passes on the reply's own error code, while an unreadable or different contract
// is reported as ReplyBroken.
void DefineService(RestConnection& client, const ContractInfo& contract) {
    const std::string path = std::string(contract.serviceName) + "._contract_";
    const RestReply reply = client.Post(path, "[]");
    const std::string interfaceName(contract.interfaceName);
    const auto unsupported = [&](const std::string& errorText, RestErrorCode code) {
        return RestError(interfaceName + " interface or REST routing not supported by server [" +
                             errorText + "]",
                         code);
    };
    if (!reply.isSuccess()) {
        throw unsupported(RestConnection::ErrorText(client.settings().root + "/" + path, reply),
                          reply.error);
    }
    // The contract text goes between the quotes without escaping, and the comparison is byte for
    // byte, so it must already be spelled as minified JSON spells it.
    std::string expected = "\"";
    expected += contract.contractText;
    expected += "\"";
    const ReturnedContract received = returnedContract(reply.body);
    if (!received.errorText.empty()) {
        throw unsupported(received.errorText, RestErrorCode::ReplyBroken);
    }
    if (received.json != expected) {
        throw RestError("Server's " + interfaceName + " contract differs from client's: expected " +
                            expected + ", received " + received.json +
                            " - you may need to upgrade your client",
                        RestErrorCode::ReplyBroken);
    }
}

bool ConnectToServer() {
    DisconnectFromServer(); // what a failed earlier attempt left behind
    CurrentUser = std::make_unique<TOrmUser>();
    RestModel = CreateModel();
    RestConnectionSettings settings;
    settings.host = ServerEndpointInUse().host;
    settings.port = ServerEndpointInUse().port;
    settings.root = RestModel->Root;
    settings.userAgent = "Cartwell/" + VersionToText(GetAppVersion(), true);
    RestClient = std::make_shared<RestConnection>(std::move(settings));
    // When a check throws, the user, model and client set above stay while the three services are
    // still null; the next call clears them first.
    for (const ContractInfo* contract : AllContracts()) {
        DefineService(*RestClient, *contract);
    }
    UserSvc = std::make_shared<UserServiceProxy>(RestClient);
    UserLogsSvc = std::make_shared<UserLogsServiceProxy>(RestClient);
    ReloadSvc = std::make_shared<ReloadServiceProxy>(RestClient);
    return RestClient != nullptr;
}

// Resetting an empty pointer does nothing, so this may be called with no connection open, as
// ConnectToServer does on a first attempt.
void DisconnectFromServer() {
    CurrentUser.reset();
    UserSvc.reset();
    UserLogsSvc.reset();
    ReloadSvc.reset();
    RestClient.reset(); // the socket closes with the last proxy that a caller still holds
    RestModel.reset();
}

} // namespace cartwell

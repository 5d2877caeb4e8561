#include "connection.h"

#include "service_proxies.h"
#include "version_info.h"

#include <simdjson.h>

#ifndef CARTWELL_SERVER_HOST
#define CARTWELL_SERVER_HOST "127.0.0.1"
#endif

namespace cartwell {

std::unique_ptr<TOrmUser> CurrentUser;
std::unique_ptr<TOrmModel> RestModel;
std::unique_ptr<RestConnection> RestClient;
std::shared_ptr<IUserService> UserSvc;
std::shared_ptr<IUserLogsService> UserLogsSvc;
std::shared_ptr<IReloadService> ReloadSvc;

namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return marshal::equalsIgnoringAsciiCase(a, b);
}

// The contract text the reply carries, as JSON: the array's content without its brackets, or
// the "contract" member of an object. Empty when the reply has neither.
std::string returnedContract(const std::string& body) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(body).get(root) != simdjson::SUCCESS) {
        return {};
    }
    simdjson::dom::element value = root;
    simdjson::dom::object object;
    if (root.get_object().get(object) == simdjson::SUCCESS) {
        for (const auto field : object) {
            if (equalsIgnoringAsciiCase(field.key, "result")) {
                value = field.value;
            }
        }
    }
    if (value.is_array()) {
        const std::string text = simdjson::minify(value);
        return text.substr(1, text.size() - 2);
    }
    simdjson::dom::element contract;
    if (value.is_object() && value["contract"].get(contract) == simdjson::SUCCESS) {
        return simdjson::minify(contract);
    }
    return {};
}

} // namespace

ServerEndpoint BuiltInServerEndpoint() {
    return {CARTWELL_SERVER_HOST, "12424"};
}

ServerEndpoint& ServerEndpointInUse() {
    static ServerEndpoint endpoint = BuiltInServerEndpoint();
    return endpoint;
}

void DefineService(RestConnection& client, const ContractInfo& contract) {
    const std::string path = std::string(contract.serviceName) + "._contract_";
    const RestReply reply = client.Post(path, "[]");
    const std::string interfaceName(contract.interfaceName);
    if (!reply.isSuccess()) {
        throw RestError(interfaceName + " interface or REST routing not supported by server [" +
                        RestConnection::ErrorText(client.settings().root + "/" + path, reply) +
                        "]");
    }
    std::string expected = "\"";
    expected += contract.contractText;
    expected += "\"";
    const std::string received = returnedContract(reply.body);
    if (received.empty()) {
        throw RestError(interfaceName + " interface or REST routing not supported by server [" +
                        "Invalid returned JSON content: expects {result:...}, got " +
                        reply.body.substr(0, 1024) + "]");
    }
    if (received != expected) {
        throw RestError("Server's " + interfaceName + " contract differs from client's: expected " +
                        expected + ", received " + received +
                        " - you may need to upgrade your client");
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
    RestClient = std::make_unique<RestConnection>(std::move(settings));
    for (const ContractInfo* contract : AllContracts()) {
        DefineService(*RestClient, *contract);
    }
    UserSvc = std::make_shared<UserServiceProxy>(*RestClient);
    UserLogsSvc = std::make_shared<UserLogsServiceProxy>(*RestClient);
    ReloadSvc = std::make_shared<ReloadServiceProxy>(*RestClient);
    return RestClient != nullptr;
}

void DisconnectFromServer() {
    CurrentUser.reset();
    UserSvc.reset();
    UserLogsSvc.reset();
    ReloadSvc.reset();
    RestClient.reset();
    RestModel.reset();
}

} // namespace cartwell

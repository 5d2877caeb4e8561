#pragma once

#include "orm_model.h"
#include "orm_user.h"
#include "rest_connection.h"
#include "service_contracts.h"
#include "service_interfaces.h"

#include <memory>
#include <string>

namespace cartwell {

// The program's one connection to the application server. Empty (null) until
// ConnectToServer and after DisconnectFromServer.
extern std::unique_ptr<TOrmUser> CurrentUser;
extern std::unique_ptr<TOrmModel> RestModel;
// Shared with the proxies, so a proxy kept past DisconnectFromServer still has its connection.
extern std::shared_ptr<RestConnection> RestClient;
extern std::shared_ptr<IUserService> UserSvc;
extern std::shared_ptr<IUserLogsService> UserLogsSvc;
extern std::shared_ptr<IReloadService> ReloadSvc;

struct ServerEndpoint {
    std::string host;
    std::string port;
};

// The address built into the program.
ServerEndpoint BuiltInServerEndpoint();
// Where ConnectToServer goes: the built-in address unless a test pointed it elsewhere.
ServerEndpoint& ServerEndpointInUse();

// Builds the connection state anew (releasing what an earlier attempt left), checks the three
// contracts with the server and creates the proxies. Throws RestError when a check fails.
bool ConnectToServer();
void DisconnectFromServer();

// Asks the server for a contract's text and compares it with ours; throws RestError with the
// message the user sees when the server does not offer it or offers another.
void DefineService(RestConnection& client, const ContractInfo& contract);

} // namespace cartwell

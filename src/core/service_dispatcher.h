#pragma once

#include "service_interfaces.h"

#include <string>
#include <string_view>

namespace cartwell {

struct DispatchReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=UTF-8";
};

// A reload service that can write its whole listing as JSON straight from its storage. The
// dispatcher answers ReloadService.ListReloads through it when the service has it: at 100,000
// reloads, building the records only to write them out cost as much as the rest of the call.
class IReloadListingWriter {
public:
    virtual ~IReloadListingWriter() = default;
    // Appends the JSON array of what ListReloads would give, in the bytes
    // AppendRecordArrayJson writes for it, and returns what ListReloads would.
    virtual bool WriteReloadListing(std::string& out) = 0;
};

// The server's side of the wire: turns "<Service>.<method>" and a JSON array body into a call
// on an implementation and the call's reply, driven by the same contract table as the client's
// proxies. Also answers "<Service>._contract_".
//   404 unknown service, 400 unknown method, 406 malformed body or wrong parameter kinds.
// An exception from an implementation is the caller's to map (the server answers 500).
class ServiceDispatcher {
public:
    ServiceDispatcher(IUserService& users, IUserLogsService& userLogs, IReloadService& reloads);

    // target: the request path after "/<root>/", for example "UserService.GetUser".
    DispatchReply Dispatch(std::string_view target, std::string_view body);
    // The same, with storage a large reply may be written into instead of fresh memory: the
    // reply's body then holds it (and storage is left empty), for the caller to hand back on the
    // next call. Other replies leave it as it was.
    DispatchReply Dispatch(std::string_view target, std::string_view body, std::string& storage);

private:
    IUserService& users_;
    IUserLogsService& userLogs_;
    IReloadService& reloads_;
};

} // namespace cartwell

#pragma once

#include "core/service_dispatcher.h"
#include "support/fault_server.h"
#include "support/memory_services.h"

#include <functional>
#include <mutex>
#include <string_view>

namespace cartwell::test {

// The three services in memory behind the fault server: every call is answered as a real
// server would, then passed through the fault in place, if any.
class ServiceFaultServer {
public:
    // Turns the reply the services give into the one sent.
    using Fault = std::function<ScriptedReply(const RecordedRequest& request, ScriptedReply usual)>;

    ServiceFaultServer();

    void setFault(Fault fault);
    void clearFault() { setFault({}); }
    // Calls of this method ("ReloadService.ListReloads") so far.
    std::size_t requestsFor(std::string_view method) const;
    int port() const { return server_.port(); }

    MemoryUserService users;
    MemoryUserLogsService userLogs;
    MemoryReloadService reloads;

private:
    ScriptedReply answer(const RecordedRequest& request);

    ServiceDispatcher dispatcher_{users, userLogs, reloads};
    mutable std::mutex mutex_;
    Fault fault_;
    FaultServer server_; // last: its thread stops before what it calls goes
};

} // namespace cartwell::test

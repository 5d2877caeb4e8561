/*
 * Answers HTTP requests from in-memory services: a call is routed through the dispatcher, turned
 * into a scripted reply and then handed to the fault a test has set. The test and the server's
 * thread share that fault, so a mutex guards it.
 */
#include "support/service_fault_server.h"

#include <string>
#include <utility>

namespace cartwell::test {

namespace {

constexpr std::string_view kRoot = "/root/";

} // namespace

ServiceFaultServer::ServiceFaultServer()
    : server_([this](const RecordedRequest& request) { return answer(request); }) {}

void ServiceFaultServer::setFault(Fault fault) {
    const std::lock_guard lock(mutex_);
    fault_ = std::move(fault);
}

std::size_t ServiceFaultServer::requestsFor(std::string_view method) const {
    std::size_t count = 0;
    for (const std::string& seen : server_.targets()) {
        // Compares the whole target, so "ReloadService.ListReloads" counts
        // "/root/ReloadService.ListReloads" and no longer path.
        count += seen == std::string(kRoot) + std::string(method) ? 1 : 0;
    }
    return count;
}

ScriptedReply ServiceFaultServer::answer(const RecordedRequest& request) {
    // These requests skip both the dispatcher and the fault.
    if (request.method != "POST" || request.target.ends_with("._contract_") ||
        !request.target.starts_with(kRoot)) {
        return StandardReply(request);
    }
    const DispatchReply served =
        dispatcher_.Dispatch(std::string_view(request.target).substr(kRoot.size()), request.body);
    ScriptedReply usual = served.status == 200
                              ? ScriptedReply::Json(served.body)
                              : ScriptedReply::Status(served.status, "Error", served.body);
    Fault fault;
    {
        // Copied under the lock but called outside it, so a fault may itself call setFault without
        // a deadlock.
        const std::lock_guard lock(mutex_);
        fault = fault_;
    }
    return fault ? fault(request, std::move(usual)) : usual;
}

} // namespace cartwell::test

// A small remote call as the client's windows make it, through the call runner (a worker thread
// under the wait cursor while the window's loop runs), against the same call made directly, in
// the same run.

#include "bench_support.h"
#include "client/common/wait_cursor.h"
#include "core/rest_connection.h"
#include "core/service_dispatcher.h"
#include "core/service_proxies.h"
#include "support/dispatch_server.h"
#include "support/memory_services.h"
#include "support/reload_generator.h"
#include "widget_bench_support.h"

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

namespace cartwell {
namespace {

// The services in memory behind a loopback HTTP server, as wire_bench's small call has them.
class Backend {
public:
    Backend() : dispatcher_(users_, userLogs_, reloads_), server_(dispatcher_) {
        reloads_.load(test::GenerateReloads(200));
    }

    RestConnectionSettings settings() const {
        RestConnectionSettings settings;
        settings.port = server_.portText();
        settings.userAgent = "Cartwell/0.1.6.0";
        return settings;
    }

private:
    test::MemoryUserService users_;
    test::MemoryUserLogsService userLogs_;
    test::MemoryReloadService reloads_;
    ServiceDispatcher dispatcher_;
    test::DispatchServer server_;
};

std::unique_ptr<Backend>& backend() {
    static std::unique_ptr<Backend> instance = std::make_unique<Backend>();
    return instance;
}

void fetchCalibers(benchmark::State& state, bool throughRunner) {
    RestConnection::SetCallRunner(throughRunner ? RestConnection::CallRunner(RunWhileWaiting)
                                                : RestConnection::CallRunner());
    ReloadServiceProxy reloads(std::make_shared<RestConnection>(backend()->settings()));
    TRawUtf8DynArray calibers;
    if (!reloads.FetchCalibers(calibers)) { // the time request and the socket are done here
        state.SkipWithError("FetchCalibers failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(reloads.FetchCalibers(calibers));
    }
    RestConnection::SetCallRunner({});
}

void callRunner(benchmark::State& state) {
    fetchCalibers(state, true);
}

void callRunnerBaseline(benchmark::State& state) {
    fetchCalibers(state, false);
}

BENCHMARK(callRunner)->Name("call_runner")->UseRealTime();
BENCHMARK(callRunnerBaseline)->Name("call_runner/baseline")->UseRealTime();

} // namespace
} // namespace cartwell

int main(int argc, char** argv) {
    return cartwell::bench::RunWidgetBenchmarks(argc, argv, [] { cartwell::backend().reset(); });
}

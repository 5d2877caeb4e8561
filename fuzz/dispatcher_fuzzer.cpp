// A request on the server: "<Service>.<method>" up to the first line break, the body after it,
// through the dispatcher to the three services in memory. Every reply body is valid JSON.

#include "core/service_dispatcher.h"
#include "fuzz_support.h"
#include "support/memory_services.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <simdjson.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cartwell;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string_view target = input.substr(0, lineEnd);
    const std::string_view body =
        lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

    test::MemoryUserService users;
    test::MemoryUserLogsService userLogs;
    test::MemoryReloadService reloads;
    ServiceDispatcher dispatcher(users, userLogs, reloads);
    // Each request twice: the second meets what the first stored.
    for (int round = 0; round < 2; ++round) {
        // The services in memory never throw, so whatever escapes is the dispatcher's own.
        const DispatchReply reply = dispatcher.Dispatch(target, body);
        simdjson::dom::parser parser;
        simdjson::dom::element element;
        if (reply.contentType.find("json") != std::string::npos &&
            parser.parse(reply.body).get(element) != simdjson::SUCCESS) {
            std::fprintf(stderr, "status %d with a body that is not JSON: %s\n", reply.status,
                         reply.body.c_str());
            std::abort();
        }
    }
    return 0;
}

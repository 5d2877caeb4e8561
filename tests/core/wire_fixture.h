#pragma once

#include "core/connection.h"
#include "core/rest_connection.h"
#include "support/fault_server.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace cartwell::test {

// The program's own agent text: the test program links the version block.
inline const std::string kUserAgent = "Cartwell/" CARTWELL_EXPECTED_VERSION;

inline RestConnectionSettings settingsFor(int port) {
    RestConnectionSettings settings;
    settings.port = std::to_string(port);
    settings.userAgent = kUserAgent;
    return settings;
}

// The bytes a request must have on the wire, header lines in the order libcurl writes them.
inline std::string expectedGet(int port, std::string_view target) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUser-Agent: " + kUserAgent +
           "\r\nConnection: Keep-Alive\r\nKeep-Alive: timeout=20\r\n\r\n";
}
inline std::string expectedPost(int port, std::string_view target, std::string_view body) {
    return "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUser-Agent: " + kUserAgent +
           "\r\nConnection: Keep-Alive\r\nKeep-Alive: timeout=20\r\n"
           "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Points the program's connection at a test server and leaves it as it found it.
class ConnectionTest : public ::testing::Test {
protected:
    void pointAt(int port) { ServerEndpointInUse() = {"127.0.0.1", std::to_string(port)}; }
    void TearDown() override {
        DisconnectFromServer();
        ServerEndpointInUse() = BuiltInServerEndpoint();
    }
};

// The message of the RestError that action throws; fails the test when it throws none.
template <class Action> std::string restErrorOf(Action&& action) {
    try {
        action();
    } catch (const RestError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no RestError thrown";
    return {};
}

// The code of the RestError that action throws; fails the test when it throws none.
template <class Action> RestErrorCode restErrorCodeOf(Action&& action) {
    try {
        action();
    } catch (const RestError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no RestError thrown";
    return RestErrorCode::None;
}

} // namespace cartwell::test

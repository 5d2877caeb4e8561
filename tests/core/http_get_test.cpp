/*
 * Runs HttpGet against an HTTPS server that each test starts and fills with replies by path. A
 * global environment points the client at the test CA before the tests run; fetch collects a body
 * through the sink, and fetchError turns the expected exception into a value to inspect. The tests
 * cover redirects, status codes, certificates, cancelling from another thread and a sink that
 * throws or takes too little.
 */
#include "core/http_get.h"
#include "support/https_server.h"
#include "support/update_site.h"

#include <future>

#include <gtest/gtest.h>

namespace cartwell::test {
namespace {

// The client trusts the test CA only.
class TrustTestCa : public ::testing::Environment {
public:
    void SetUp() override { TrustedCaBundle() = TestCaFile().string(); }
    void TearDown() override { TrustedCaBundle().clear(); }
};
// Googletest takes ownership of the environment. It has to be registered before the tests are run,
// which an initializer at namespace scope ensures.
const auto* const kTrustTestCa = ::testing::AddGlobalTestEnvironment(new TrustTestCa);

HttpGetSettings trustingTestCa(bool followRedirects) {
    return HttpGetSettings{.followRedirects = followRedirects};
}

struct Fetched {
    std::string body;
    std::optional<std::string> contentLength;
};

Fetched fetch(const std::string& url, bool followRedirects = true) {
    HttpGet get(trustingTestCa(followRedirects));
    Fetched fetched;
    get.Perform(url, [&](const char* data, std::size_t size) {
        fetched.body.append(data, size);
        // Asked for inside the sink, so the header must be readable by the time the first block
        // arrives.
        fetched.contentLength = get.Header("CONTENT-LENGTH");
        return size;
    });
    return fetched;
}

HttpGetError fetchError(const std::string& url, bool followRedirects = true) {
    try {
        fetch(url, followRedirects);
    } catch (const HttpGetError& error) {
        return error;
    }
    // Reached if the fetch succeeds: the test is marked as failed, and the placeholder lets the
    // caller go on to its own checks.
    ADD_FAILURE() << "no error for " << url;
    return HttpGetError(HttpGetError::Kind::Transport, "none");
}

TEST(HttpGetTest, BodyArrivesAndHeadersOfTheFinalAnswerAreReadable) {
    HttpsServer server;
    server.serve("/final", HttpsReply::Body("the whole body"));
    server.serve("/moved", HttpsReply::Redirect(302, "/final"));

    const Fetched fetched = fetch(server.baseUrl() + "/moved");
    EXPECT_EQ(fetched.body, "the whole body");
    EXPECT_EQ(fetched.contentLength, "14");
}

TEST(HttpGetTest, OnlyStatus200CountsAndTheErrorBodyIsNotDelivered) {
    HttpsServer server;
    server.serve("/moved", HttpsReply::Redirect(301, "/elsewhere"));
    struct Case {
        std::string path;
        bool follow;
        int status;
    };
    // /moved shows both sides: not followed, the 301 itself is the error; followed, it leads to
    // /elsewhere, which is not served and gives 404.
    for (const Case& c :
         {Case{"/missing", true, 404}, Case{"/moved", false, 301}, Case{"/moved", true, 404}}) {
        const HttpGetError error = fetchError(server.baseUrl() + c.path, c.follow);
        EXPECT_EQ(error.kind(), HttpGetError::Kind::Status) << c.path;
        EXPECT_EQ(error.status(), c.status) << c.path;
        EXPECT_EQ(std::string(error.what()),
                  "Unexpected response status code: " + std::to_string(c.status));
    }
}

TEST(HttpGetTest, CertificatesThatDoNotProveTheHostFail) {
    for (const Certificate certificate : {Certificate::Untrusted, Certificate::WrongHost}) {
        HttpsServer server(certificate);
        // The path is served, so a client that accepted the certificate would get a body and
        // fetchError would report it.
        server.serve("/file", HttpsReply::Body("secret"));
        const HttpGetError error = fetchError(server.baseUrl() + "/file");
        EXPECT_EQ(error.kind(), HttpGetError::Kind::Transport);
        EXPECT_TRUE(server.requestedPaths().empty()); // the request itself was never sent
    }
}

TEST(HttpGetTest, RedirectsBeyondSixteenAreRefused) {
    HttpsServer server;
    // /hop0 to /hop16 redirect, so reaching /hop17 takes 17 redirects, one above the limit.
    for (int i = 0; i < 17; ++i) {
        server.serve("/hop" + std::to_string(i),
                     HttpsReply::Redirect(302, "/hop" + std::to_string(i + 1)));
    }
    server.serve("/hop17", HttpsReply::Body("too far"));
    EXPECT_EQ(fetchError(server.baseUrl() + "/hop0").kind(), HttpGetError::Kind::Transport);
    // Shortened to /hop0, /hop1, /hop16, /hop17, the chain has three redirects, which shows that
    // its length was refused and not its target.
    server.serve("/hop1", HttpsReply::Redirect(302, "/hop16"));
    server.serve("/hop16", HttpsReply::Redirect(302, "/hop17"));
    EXPECT_EQ(fetch(server.baseUrl() + "/hop0").body, "too far");
}

TEST(HttpGetTest, CancelEndsAStalledTransfer) {
    HttpsServer server;
    HttpsReply stalled = HttpsReply::Body("first part");
    stalled.stallAfterBody = true;
    server.serve("/stall", stalled);

    HttpGet get(trustingTestCa(true));
    std::promise<void> firstBlock;
    std::string received;
    // Declared after the objects its lambda refers to: the destructor of a future from std::async
    // waits for the thread, so they outlive it.
    auto transfer = std::async(std::launch::async, [&] {
        get.Perform(server.baseUrl() + "/stall", [&](const char* data, std::size_t size) {
            // A promise can be set once and a second set_value would throw, so it is set while
            // received is still empty.
            if (received.empty()) {
                firstBlock.set_value();
            }
            received.append(data, size);
            return size;
        });
    });
    ASSERT_EQ(firstBlock.get_future().wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    get.Cancel();
    ASSERT_EQ(transfer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    try {
        transfer.get();
        ADD_FAILURE() << "a cancelled transfer completed";
    } catch (const HttpGetError& error) {
        EXPECT_EQ(error.kind(), HttpGetError::Kind::Cancelled);
    }
    // Read after transfer.get(), when the other thread has finished with received.
    EXPECT_EQ(received, "first part");
}

TEST(HttpGetTest, WhatTheSinkThrowsLeavesPerform) {
    HttpsServer server;
    server.serve("/file", HttpsReply::Body("data"));
    HttpGet get(trustingTestCa(true));
    EXPECT_THROW(get.Perform(server.baseUrl() + "/file",
                             [](const char*, std::size_t) -> std::size_t {
                                 throw std::logic_error("sink failed");
                             }),
                 std::logic_error);
}

TEST(HttpGetTest, ASinkTakingLessEndsTheTransferAsAWriteError) {
    HttpsServer server;
    server.serve("/file", HttpsReply::Body("data"));
    HttpGet get(trustingTestCa(true));
    try {
        // Taking 0 of the 4 bytes counts as a failed write, reported as Transport and not as
        // Cancelled.
        get.Perform(server.baseUrl() + "/file", [](const char*, std::size_t) { return 0; });
        ADD_FAILURE() << "a failed write completed";
    } catch (const HttpGetError& error) {
        EXPECT_EQ(error.kind(), HttpGetError::Kind::Transport);
    }
}

} // namespace
} // namespace cartwell::test

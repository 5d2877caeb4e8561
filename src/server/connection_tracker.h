#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace cartwell::server {

// httplib waits out a kept-alive connection's idle time even after stop(), and keeps no list of
// its connections. This knows which of them are inside a request (from routing until the reply
// is written), so stopping can end the idle ones and leave the others to finish.
class ConnectionTracker {
public:
    void begin(const std::string& peerAddress, int peerPort);
    void end(const std::string& peerAddress, int peerPort);

    // Shuts the reading side of every connected socket on this local port that is not inside
    // a request; its worker then sees the end of the stream and lets go of it.
    void shutDownIdle(int localPort);

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, int>, int> busy_;
};

} // namespace cartwell::server

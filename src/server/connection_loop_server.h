#pragma once

#include <httplib.h>

namespace cartwell::server {

// httplib's Server with its own per-connection loop. The compiled library writes every status
// line as HTTP/1.1 and keeps an HTTP/1.0 connection open when the client asked for it; here an
// HTTP/1.0 request is answered in HTTP/1.0 with "Connection: close", and the socket is closed
// after that reply. HTTP/1.1 keeps alive as before.
class ConnectionLoopServer : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override;
};

} // namespace cartwell::server

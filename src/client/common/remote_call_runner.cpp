// Apart from the wait cursor, which the login's program has without the transport.
#include "client/common/wait_cursor.h"
#include "core/rest_connection.h"

namespace cartwell {

void InstallRemoteCallRunner() {
    RestConnection::SetCallRunner(RunWhileWaiting);
}

} // namespace cartwell

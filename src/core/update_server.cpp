// Apart from the update check, so that a program can learn whether it checks at all without
// linking the transport.
#include "web_update.h"

#ifndef CARTWELL_UPDATE_SERVER
#define CARTWELL_UPDATE_SERVER ""
#endif

namespace cartwell {

UpdateServerSettings& UpdateServer() {
    static UpdateServerSettings settings{CARTWELL_UPDATE_SERVER};
    return settings;
}

} // namespace cartwell

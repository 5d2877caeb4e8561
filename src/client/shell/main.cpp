/*
 * Starts the program: creates the application object, then installs either a session module loader
 * or the linked session, depending on the build, before RunCartwell takes over.
 */
#include "client/common/wait_cursor.h"
#include "client/shell/application.h"
#include "client/shell/linked_session.h"
#include "client/shell/session_loader.h"
#include "client/shell/startup.h"
#include "core/platform.h"

int main(int argc, char** argv) {
    cartwell::platform::keepFreedMemoryForReuse();
    cartwell::TApplication app(argc, argv);
#ifdef CARTWELL_SESSION_IN_MODULE
    cartwell::InstallSessionModuleLoader();
#else
    cartwell::InstallRemoteCallRunner();
    cartwell::SetSessionModule(&cartwell::LinkedSession());
#endif
    return cartwell::RunCartwell(app);
}

#include "client/shell/application.h"
#include "client/shell/session_loader.h"
#include "client/shell/startup.h"
#include "core/platform.h"

int main(int argc, char** argv) {
    cartwell::platform::keepFreedMemoryForReuse();
    cartwell::TApplication app(argc, argv);
    cartwell::InstallSessionModuleLoader();
    return cartwell::RunCartwell(app);
}

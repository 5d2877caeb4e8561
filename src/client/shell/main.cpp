#include "client/shell/application.h"
#include "client/shell/startup.h"
#include "core/platform.h"

int main(int argc, char** argv) {
    cartwell::platform::keepFreedMemoryForReuse();
    cartwell::TApplication app(argc, argv);
    return cartwell::RunCartwell(app);
}

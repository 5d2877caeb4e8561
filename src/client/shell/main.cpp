#include "client/shell/application.h"
#include "client/shell/startup.h"
#include "core/platform.h"

int main(int argc, char** argv) {
    cartwell::platform::keepFreedMemoryForReuse();
    // Before Qt starts threads of its own, and before the heap holds anything much.
    cartwell::platform::reserveHeapForHugePages();
    cartwell::TApplication app(argc, argv);
    return cartwell::RunCartwell(app);
}

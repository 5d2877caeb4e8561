#include "client/shell/application.h"
#include "client/shell/startup.h"

int main(int argc, char** argv) {
    cartwell::TApplication app(argc, argv);
    return cartwell::RunCartwell(app);
}

// The session module's one entry point, looked up by name when the program loads it.
#include "client/common/wait_cursor.h"
#include "client/shell/linked_session.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT cartwell::TSessionModule* CartwellSessionModule() {
    // Every remote call of the program runs under the wait cursor with the window repainting.
    cartwell::InstallRemoteCallRunner();
    return &cartwell::LinkedSession();
}

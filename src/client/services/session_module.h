#pragma once

#include <memory>
#include <string>

class QMainWindow;

namespace cartwell {

enum class SignInResult {
    NotConnected, // the server could not be reached; the failure was shown
    Rejected,     // no such user or a wrong password; still connected
    NotRecorded,  // signed in, but the login log refused the entry
    SignedIn,
};

// What the program needs once the login is drawn: the update steps, the transport, the main
// window and everything they link. The program loads it from a module of its own right after
// the first paint (client/shell/session_loader.h); programs that link it in set it directly.
class TSessionModule {
public:
    // The update check and what follows it (client/update/web_update.h).
    virtual bool RunUpdateSequence() noexcept = 0;
    // Connects, checks the user's name and password and writes the login log entry; throws
    // what the connection throws.
    virtual SignInResult SignIn(const std::string& userName, const std::string& password,
                                const std::string& clientVersion) = 0;
    virtual void DisconnectFromServer() = 0;
    // The main window for the signed-in user (MainForm then points at it).
    virtual std::unique_ptr<QMainWindow> CreateMainWindow() = 0;

protected:
    ~TSessionModule() = default;
};

using SessionModuleLoader = TSessionModule& (*)();

void SetSessionModule(TSessionModule* module);
void SetSessionModuleLoader(SessionModuleLoader loader);
// The module, loaded first if it is not yet: a call that needs it waits for it.
TSessionModule& SessionModule();
// Null while nothing has needed the module yet.
TSessionModule* LoadedSessionModule();

} // namespace cartwell

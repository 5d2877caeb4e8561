/*
 * Implements the session module with the client's own functions. SignIn connects, fetches the user
 * into the shared CurrentUser, remembers the name in Config and writes the login log entry; the
 * entry is filled from CurrentUser, so the fetch has to come first.
 */
#include "client/shell/linked_session.h"

#include "client/common/client_globals.h"
#include "client/shell/main_form.h"
#include "client/update/web_update.h"
#include "core/connection.h"
#include "core/password_hash.h"

namespace cartwell {

namespace {

class TLinkedSession final : public TSessionModule {
public:
    bool RunUpdateSequence() noexcept override { return cartwell::RunUpdateSequence(); }

    SignInResult SignIn(const std::string& userName, const std::string& password,
                        const std::string& clientVersion) override {
        // The name goes into the hash too, and GetUser is given the hash, not the password.
        const std::string hash = PasswordHash(userName, password);
        if (!ConnectToServer()) {
            return SignInResult::NotConnected;
        }
        if (!UserSvc->GetUser(userName, hash, *CurrentUser)) {
            return SignInResult::Rejected;
        }
        if (Config) {
            Config->LastUser = CurrentUser->UserName;
        }
        TOrmUserLogs entry;
        entry.UserName = CurrentUser->UserName;
        entry.Name = CurrentUser->Name;
        entry.Surname = CurrentUser->Surname;
        entry.ClientVer = clientVersion;
        // Zero or less means the log refused the entry, although the user was accepted.
        return UserLogsSvc->CreateEntry(entry) > 0 ? SignInResult::SignedIn
                                                   : SignInResult::NotRecorded;
    }

    void DisconnectFromServer() override { cartwell::DisconnectFromServer(); }

    std::unique_ptr<QMainWindow> CreateMainWindow() override {
        auto window = std::make_unique<TMainForm>();
        // MainForm does not own the window: the caller does, and the window's destructor clears
        // the pointer.
        MainForm = window.get();
        return window;
    }
};

} // namespace

TSessionModule& LinkedSession() {
    static TLinkedSession session;
    return session;
}

} // namespace cartwell

#include "client/shell/startup.h"

#include "client/common/client_globals.h"
#include "client/common/error_boundary.h"
#include "client/common/messages.h"
#include "client/common/modal_result.h"
#include "client/common/resources.h"
#include "client/common/theme.h"
#include "client/common/wait_cursor.h"
#include "client/services/users_login.h"
#include "client/shell/application.h"
#include "client/shell/libraries_on_demand.h"
#include "client/shell/main_form.h"
#include "core/config.h"
#include "core/connection.h"

#include <cstdlib>

namespace cartwell {

namespace {

void PrepareSettings() {
    CreateFolders();
    Config = std::make_unique<TConfig>(SettingsFolder, "Config.json");
    Config->Load("");
    if (Config->VAT.scaled == 0) {
        Config->VAT = Currency::FromScaled(15 * Currency::kScale);
    }
}

} // namespace

// The steps before the event loop have no loop to fall back to: each runs through the error
// boundary, and OK in the box carries on with the next.
int RunCartwell(TApplication& app) {
    InstallRemoteCallRunner();
    RunGuarded(PrepareSettings);
    // The desktop's colour preference comes in the background, the last run's meanwhile.
    RunGuarded([&app] {
        PrepareTheme(app, CacheFolder.empty() ? std::string() : CacheFolder + "Theme.txt");
        ApplyRegionalSettings();
    });
    Resources = std::make_unique<TResources>();
    QApplication::setWindowIcon(Resources->applicationIcon());
    UpdateStarted = false;

    PreloadRemoteLibraries();
    ModalResult loginResult = ModalResult::None;
    RunGuarded([&loginResult] { loginResult = TUsers_Login::Execute(); });
    if (loginResult != ModalResult::Ok) {
        if (!UpdateStarted) {
            TMessages::Information(nullptr, QStringLiteral("Login Cancelled"));
        }
        DisconnectFromServer();
        Config.reset(); // a run that ends at the login writes no settings
        QApplication::processEvents();
        return 0;
    }

    std::unique_ptr<TMainForm> mainForm;
    RunGuarded([&mainForm] {
        FinishThemeQuery(); // the main window takes some colours once, when it is built
        mainForm = std::make_unique<TMainForm>();
        MainForm = mainForm.get();
        mainForm->showMaximized();
    });
    if (!mainForm) {
        DisconnectFromServer();
        return EXIT_FAILURE;
    }
    const int exitCode = app.exec();
    mainForm.reset(); // its destroy handler releases the connection and saves the settings
    return exitCode;
}

} // namespace cartwell

#include "client/shell/startup.h"

#include "client/common/client_globals.h"
#include "client/common/messages.h"
#include "client/common/resources.h"
#include "client/common/theme.h"
#include "client/services/users_login.h"
#include "client/shell/application.h"
#include "client/shell/main_form.h"
#include "core/config.h"
#include "core/connection.h"

namespace cartwell {

int RunCartwell(TApplication& app) {
    PrepareTheme(app);
    ApplyRegionalSettings();
    CreateFolders();
    Config = std::make_unique<TConfig>(SettingsFolder, "Config.json");
    Config->Load("");
    if (Config->VAT.scaled == 0) {
        Config->VAT = Currency::FromScaled(15 * Currency::kScale);
    }
    Resources = std::make_unique<TResources>();
    QApplication::setWindowIcon(Resources->applicationIcon());
    UpdateStarted = false;

    if (TUsers_Login::Execute() != ModalResult::Ok) {
        if (!UpdateStarted) {
            TMessages::Information(nullptr, QStringLiteral("Login Cancelled"));
        }
        DisconnectFromServer();
        Config.reset(); // a run that ends at the login writes no settings
        QApplication::processEvents();
        return 0;
    }

    auto mainForm = std::make_unique<TMainForm>();
    MainForm = mainForm.get();
    mainForm->showMaximized();
    const int exitCode = app.exec();
    mainForm.reset(); // its destroy handler releases the connection and saves the settings
    return exitCode;
}

} // namespace cartwell

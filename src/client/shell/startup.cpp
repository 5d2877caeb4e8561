#include "client/shell/startup.h"

#include "client/common/client_globals.h"
#include "client/common/error_boundary.h"
#include "client/common/messages.h"
#include "client/common/modal_result.h"
#include "client/common/resources.h"
#include "client/common/theme.h"
#include "client/services/session_module.h"
#include "client/services/users_login.h"
#include "client/shell/application.h"
#include "core/config.h"

#include <cstdlib>
#include <functional>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>

namespace cartwell {

namespace {

// Work that can wait until the first window is on the screen, where it would only slow it down.
class TAfterFirstPaint final : public QObject {
public:
    explicit TAfterFirstPaint(std::function<void()> work) : work_(std::move(work)) {
        qApp->installEventFilter(this);
    }
    ~TAfterFirstPaint() override { qApp->removeEventFilter(this); }

    // For a run that needs it done before any window was drawn.
    void runNow() {
        qApp->removeEventFilter(this);
        if (work_) {
            RunGuarded(std::exchange(work_, nullptr));
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            qApp->removeEventFilter(this);
            // Behind everything already queued: the window is drawn whole, flushed and stamped
            // first.
            QCoreApplication::postEvent(this, new QEvent(kRunEvent), Qt::LowEventPriority);
        }
        return false;
    }

    void customEvent(QEvent* event) override {
        if (event->type() == kRunEvent) {
            runNow();
        }
    }

private:
    static constexpr QEvent::Type kRunEvent = QEvent::User;
    std::function<void()> work_;
};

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
    RunGuarded(PrepareSettings);
    // The last run's colour preference for now; the desktop is asked once the login is drawn.
    RunGuarded([&app] {
        ApplyRememberedTheme(app, CacheFolder.empty() ? std::string() : CacheFolder + "Theme.txt");
        ApplyRegionalSettings();
    });
    Resources = std::make_unique<TResources>();
    QApplication::setWindowIcon(Resources->applicationIcon());
    UpdateStarted = false;

    // The session module, ready before anyone can have typed a name and a password.
    TAfterFirstPaint afterFirstPaint([] {
        AskDesktopForTheme();
        SessionModule();
    });
    ModalResult loginResult = ModalResult::None;
    RunGuarded([&loginResult] { loginResult = TUsers_Login::Execute(); });
    if (loginResult != ModalResult::Ok) {
        if (!UpdateStarted) {
            TMessages::Information(nullptr, QStringLiteral("Login Cancelled"));
        }
        if (TSessionModule* session = LoadedSessionModule()) {
            session->DisconnectFromServer();
        }
        Config.reset(); // a run that ends at the login writes no settings
        QApplication::processEvents();
        return 0;
    }

    std::unique_ptr<QMainWindow> mainForm;
    afterFirstPaint.runNow();
    TSessionModule& session = SessionModule(); // signing in has loaded it
    RunGuarded([&mainForm, &session] {
        FinishThemeQuery(); // the main window takes some colours once, when it is built
        mainForm = session.CreateMainWindow();
        mainForm->showMaximized();
    });
    if (!mainForm) {
        session.DisconnectFromServer();
        return EXIT_FAILURE;
    }
    const int exitCode = app.exec();
    mainForm.reset(); // its destroy handler releases the connection and saves the settings
    return exitCode;
}

} // namespace cartwell

/*
 * Lets GUI tests answer modal windows and gives the client a server to talk to. WaitFor pumps
 * events itself until a condition holds, while WhenReady leaves a timer behind that can fire
 * inside a dialog's own exec(), which is how a test answers a call that blocks. ClientEnvironment
 * and MemoryServer each start a server on the loopback address and write its port into the shared
 * ServerEndpointInUse(), then put the built-in endpoint back when destroyed, so a test should hold
 * one of them at a time.
 */
#include "client/gui_test_support.h"

#include "core/connection.h"
#include "core/password_hash.h"
#include "core/service_dispatcher.h"
#include "support/dispatch_server.h"
#include "support/memory_services.h"

#include <map>
#include <mutex>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace cartwell::test {

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it gets at least one try even with a timeout of
    // zero. The 10 ms bound brings it up again while events keep arriving.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

namespace {

// Parent of every pending answer, so a test's leftovers can be dropped before the next test.
QObject& pendingAnswers() {
    // Made on first use, so the QApplication must exist by then; as its child, this object is
    // deleted with it.
    static QObject* parent = new QObject(qApp);
    return *parent;
}

} // namespace

void CancelPendingAnswers() {
    for (QObject* pending : pendingAnswers().children()) {
        delete pending;
    }
}

void WhenReady(std::function<bool()> ready, std::function<void()> action,
               std::chrono::milliseconds timeout) {
    auto* timer = new QTimer(&pendingAnswers());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    timer->setInterval(5);
    // Everything is captured by value, because WhenReady has already returned when the timer
    // fires.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, ready, action]() {
        if (ready()) {
            // Stopped before the action runs: the action may open a window with its own event
            // loop, where a running timer would fire again and repeat it. deleteLater is needed
            // because this code runs from the timer's own signal.
            timer->stop();
            timer->deleteLater();
            action();
        } else if (std::chrono::steady_clock::now() >= deadline) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

void AnswerNextMessageBox(std::function<void(QWidget*)> answer, std::chrono::milliseconds timeout) {
    AnswerNext<QMessageBox>([answer](QMessageBox* box) { answer(box); }, timeout);
}

QString MessageBoxText(QWidget* window) {
    auto* box = qobject_cast<QMessageBox*>(window);
    return box != nullptr ? box->text() : QString();
}

void PressMessageBoxButton(QWidget* window, const QString& text) {
    auto* box = qobject_cast<QMessageBox*>(window);
    if (box == nullptr) {
        return;
    }
    for (QAbstractButton* button : box->buttons()) {
        // Captions can carry a mnemonic mark, so "&Yes" matches "yes". Without a match nothing is
        // pressed and the box stays open.
        if (button->text().remove(QLatin1Char('&')).compare(text, Qt::CaseInsensitive) == 0) {
            button->click();
            return;
        }
    }
}

ClientEnvironment::ClientEnvironment(const std::string& database) {
    ReferenceServer::Options options{home_.path()};
    options.database = database;
    server_ = std::make_unique<ReferenceServer>(options);
    ServerEndpointInUse() = ServerEndpoint{"127.0.0.1", server_->portText()};
}

ClientEnvironment::~ClientEnvironment() {
    // Members are destroyed after this body, so the client disconnects while the server is still
    // running.
    DisconnectFromServer();
    ServerEndpointInUse() = BuiltInServerEndpoint();
}

std::filesystem::path ClientEnvironment::configFile() const {
    return home_.path() / "Documents" / "Fenbyworks" / "Cartwell" / "Settings" / "Config.json";
}

// The server is the last member because its handler uses the others: it is built after them and
// destroyed before them.
struct MemoryServer::Impl {
    MemoryUserService users;
    MemoryUserLogsService userLogs;
    MemoryReloadService reloads;
    ServiceDispatcher dispatcher{users, userLogs, reloads};
    mutable std::mutex mutex; // the server's thread against the test's
    std::set<std::string> failing;
    std::map<std::string, int, std::less<>> calls;
    DispatchServer server{[this](std::string_view target, std::string_view body) {
        const std::lock_guard lock(mutex);
        // Counted before the failure check, so calls() includes the ones answered with 500.
        ++calls[std::string(target)];
        if (failing.contains(std::string(target))) {
            return DispatchReply{500, {}};
        }
        return dispatcher.Dispatch(target, body);
    }};
};

MemoryServer::MemoryServer() : impl_(std::make_unique<Impl>()) {
    TOrmUser admin;
    admin.UserName = kUserName;
    admin.Name = "Admin";
    admin.Role = "Administrator";
    admin.IsActive = true;
    admin.UserPass = PasswordHash(kUserName, kPassword);
    impl_->users.CreateUser(admin);
    ServerEndpointInUse() = ServerEndpoint{"127.0.0.1", impl_->server.portText()};
}

MemoryServer::~MemoryServer() {
    DisconnectFromServer();
    ServerEndpointInUse() = BuiltInServerEndpoint();
}

void MemoryServer::fail(std::set<std::string> targets) {
    const std::lock_guard lock(impl_->mutex);
    // Replaces the set instead of adding to it, which is why recover() can pass an empty one.
    impl_->failing = std::move(targets);
}

int MemoryServer::calls(const std::string& target) const {
    const std::lock_guard lock(impl_->mutex);
    const auto found = impl_->calls.find(target);
    return found != impl_->calls.end() ? found->second : 0;
}

void MemoryServer::addReloads(const std::vector<std::string>& calibers) {
    // Goes to the service directly and not through the dispatcher, so these additions do not show
    // in calls().
    const std::lock_guard lock(impl_->mutex);
    for (const std::string& caliber : calibers) {
        TOrmReload reload;
        reload.Caliber = caliber;
        impl_->reloads.CreateReload(reload);
    }
}

void MemoryServer::signIn() {
    ConnectToServer();
    // The hash has to be made from the same name and password as in the constructor to match the
    // stored user.
    UserSvc->GetUser(kUserName, PasswordHash(kUserName, kPassword), *CurrentUser);
}

} // namespace cartwell::test

#pragma once

#include "support/reference_server.h"
#include "support/temp_home.h"

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QWidget>

class QDialog;

// Test failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '{';
    for (const QString& text : texts) {
        PrintTo(text, out);
        *out << (&text == &texts.back() ? "" : ", ");
    }
    *out << '}';
}

namespace cartwell::test {

using namespace std::chrono_literals;

// Runs `condition` through the event loop until it holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Runs `action` from the event loop as soon as `ready` holds, inside whatever exec() is
// waiting at that moment. Returns at once; gives up silently after the timeout (the test's own
// checks then fail).
void WhenReady(std::function<bool()> ready, std::function<void()> action,
               std::chrono::milliseconds timeout = 10s);

// Drops every answer still waiting; run between tests so none answers the next test's windows.
void CancelPendingAnswers();

// Answers the next modal window of type T that becomes active (and is not the one active now).
template <class T>
void AnswerNext(std::function<void(T*)> answer, std::chrono::milliseconds timeout = 10s);
void AnswerNextMessageBox(std::function<void(QWidget*)> answer,
                          std::chrono::milliseconds timeout = 10s);

// The text of a message box, or empty for any other window.
QString MessageBoxText(QWidget* window);
// Presses the message box's button with that role text ("OK", "Abort", "Yes", "No").
void PressMessageBoxButton(QWidget* window, const QString& text);

template <class T>
void AnswerNext(std::function<void(T*)> answer, std::chrono::milliseconds timeout) {
    QWidget* current = QApplication::activeModalWidget();
    WhenReady(
        [current] {
            QWidget* modal = QApplication::activeModalWidget();
            return modal != nullptr && modal != current && modal->isVisible() &&
                   qobject_cast<T*>(modal) != nullptr;
        },
        [answer] { answer(qobject_cast<T*>(QApplication::activeModalWidget())); }, timeout);
}

template <class T> T* FindChild(QWidget* window, const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
}

// One client run's surroundings: HOME in a temp folder, a reference server in it (on SQLite, or
// on the PostgreSQL database given), and the client's connection pointed at that server.
class ClientEnvironment {
public:
    explicit ClientEnvironment(const std::string& database = {});
    ~ClientEnvironment();

    ReferenceServer& server() { return *server_; }
    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path configFile() const;

private:
    TempDir home_{true};
    std::unique_ptr<ReferenceServer> server_;
};

// The three services in memory behind a loopback HTTP server, the client pointed at it, and an
// administrator who can sign in. It counts the calls it is sent and answers the ones it is told
// to fail with 500 until it recovers.
class MemoryServer {
public:
    static constexpr const char* kUserName = "admin";
    static constexpr const char* kPassword = "pw-admin";

    MemoryServer();
    ~MemoryServer();
    MemoryServer(const MemoryServer&) = delete;
    MemoryServer& operator=(const MemoryServer&) = delete;

    // target: "ReloadService.ListReloads" and so on.
    void fail(std::set<std::string> targets);
    void recover() { fail({}); }
    int calls(const std::string& target) const;
    // Adds reloads with these calibers (IDs from 1).
    void addReloads(const std::vector<std::string>& calibers);
    // The client's connection and CurrentUser as a successful login leaves them.
    void signIn();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace cartwell::test

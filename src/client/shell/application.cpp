/*
 * Sets up the application object and catches exceptions that escape an event handler: notify()
 * counts the failure, shows it in an error box and returns, so the event loop goes on.
 */
#include "client/shell/application.h"

#include "client/common/error_boundary.h"

#include <exception>

namespace cartwell {

namespace {

int escapedFailures = 0;

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Cartwell"));
    setOrganizationName(QStringLiteral("Fenbyworks"));
}

// The last net only: every handler runs through the error boundary, which catches first.
bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ++escapedFailures;
        ShowException(QString::fromUtf8(error.what()));
    } catch (...) {
        ++escapedFailures;
        ShowException(QStringLiteral("Unknown error"));
    }
    // Reached only after a caught failure; the event is reported as not handled.
    return false;
}

QString TApplication::ErrorBoxText(const QString& message) {
    // Qualified, because the bare name would find this member and call it again.
    return cartwell::ErrorBoxText(message);
}

void TApplication::ShowException(const QString& message) {
    ShowErrorBox(message);
}

int TApplication::EscapedFailures() {
    return escapedFailures;
}

} // namespace cartwell

#include "client/shell/application.h"

#include <cstdlib>
#include <exception>

#include <QMessageBox>

namespace cartwell {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Cartwell"));
    setOrganizationName(QStringLiteral("Fenbyworks"));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unknown error"));
    }
    return false;
}

QString TApplication::ErrorBoxText(const QString& message) {
    return message + QStringLiteral("\n\nPress OK to ignore and risk data corruption.\n"
                                    "Press Abort to kill the program.");
}

void TApplication::ShowException(const QString& message) {
    QMessageBox box(QMessageBox::Critical, applicationName(), ErrorBoxText(message),
                    QMessageBox::Ok | QMessageBox::Abort);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.setDefaultButton(QMessageBox::Ok);
    if (box.exec() == QMessageBox::Abort) {
        std::_Exit(EXIT_FAILURE);
    }
}

} // namespace cartwell

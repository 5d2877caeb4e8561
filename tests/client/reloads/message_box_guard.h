#pragma once

#include <chrono>

#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace cartwell::test {

// Fails the test and closes a message box that nothing answered within the bound, so a fault
// that opens an unexpected box fails the test instead of hanging it.
class MessageBoxGuard {
public:
    explicit MessageBoxGuard(std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this, bound] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            const auto now = std::chrono::steady_clock::now();
            if (box != seen_) {
                seen_ = box;
                since_ = now;
            } else if (box != nullptr && now - since_ > bound) {
                ADD_FAILURE() << "unanswered message box: " << box->text().toStdString();
                box->done(QMessageBox::Cancel);
            }
        });
        timer_.start();
    }

private:
    QTimer timer_;
    QPointer<QMessageBox> seen_;
    std::chrono::steady_clock::time_point since_;
};

} // namespace cartwell::test

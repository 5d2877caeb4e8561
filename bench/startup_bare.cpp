// The floor of startup_to_login: a bare Qt Widgets program that shows one empty dialog and, at
// its first paint, writes the time the same way the client's login window does.
#include "client/common/first_paint_stamp.h"

#include <QApplication>
#include <QDialog>
#include <QMetaObject>

namespace {

class TBareDialog final : public QDialog {
protected:
    void paintEvent(QPaintEvent* event) override {
        QDialog::paintEvent(event);
        if (!painted_) {
            painted_ = true;
            // Stamped once the whole window has been drawn and flushed, as the client does.
            QMetaObject::invokeMethod(this, &cartwell::WriteFirstPaintStamp, Qt::QueuedConnection);
        }
    }

private:
    bool painted_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TBareDialog dialog;
    dialog.resize(392, 167);
    dialog.show();
    return app.exec();
}

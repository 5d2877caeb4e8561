// The floor of startup_to_login: a bare Qt Widgets program that shows one empty dialog and, at
// its first paint, writes the time the same way the client's login window does.
#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QDialog>
#include <QMetaObject>

namespace {

void writePaintStamp() {
    const QByteArray path = qgetenv("CARTWELL_FIRST_PAINT_FILE");
    if (path.isEmpty()) {
        return;
    }
    if (std::FILE* file = std::fopen(path.constData(), "a")) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        std::fprintf(file, "%lld\n", static_cast<long long>(ns.count()));
        std::fclose(file);
    }
}

class TBareDialog final : public QDialog {
protected:
    void paintEvent(QPaintEvent* event) override {
        QDialog::paintEvent(event);
        if (!painted_) {
            painted_ = true;
            // Stamped once the whole window has been drawn and flushed, as the client does.
            QMetaObject::invokeMethod(this, &writePaintStamp, Qt::QueuedConnection);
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

#pragma once

#include "core/byte_stream.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QDialog>
#include <QFrame>
#include <QString>
#include <QThread>
#include <QTimer>

class QProgressBar;
class QPushButton;

namespace cartwell {

class HttpGet;

// Runs the transfer of url into stream behind a modal progress window; returns when it has
// ended. Throws std::runtime_error with the failure's text, "Download terminated by user" for a
// cancel.
void Download(const QString& ACaption, const std::string& AURL, TStream& AStream);
// The same into a new file at AFileName (whatever was there is replaced, a link is never
// followed); the file is closed in every case. Data received before a failure stays in it.
void Download(const QString& ACaption, const std::string& AURL, const std::string& AFileName);

// A bordered panel whose caption is drawn centred; a new caption repaints it and nothing else.
class TStatusPanel final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStatusPanel)

public:
    explicit TStatusPanel(QWidget* parent);
    void SetCaption(const QString& caption);
    const QString& Caption() const { return caption_; }
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};

// The download's window: the status text above, the progress bar and the Cancel button below.
class THttpDownloader final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THttpDownloader)

public:
    explicit THttpDownloader(QWidget* owner);
    ~THttpDownloader() override = default;

    QProgressBar* ProgressBar;
    TStatusPanel* StatusPanel;
    QPushButton* btn_Cancel;
    // Written by the worker once the transfer has failed, read after it has finished.
    QString ErrorMessage;

    // For tests: called on the user-interface thread after every progress update.
    static void SetProgressObserver(std::function<void(const THttpDownloader&)> observer);
    void NotifyProgressObserver() const;

    // Holds painting back until the next frame; what changes meanwhile is painted then.
    void PaintAtNextFrame();

private:
    QTimer frameTimer_;
};

// The worker: one GET of URL into TargetStream, reporting each block to Form synchronously.
class THttpDownloaderThread final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THttpDownloaderThread)

public:
    // Starts at once.
    THttpDownloaderThread(THttpDownloader* form, std::string url, TStream* targetStream);
    ~THttpDownloaderThread() override;

    // The terminate flag; also ends a transfer that waits for data.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }

    // On the user-interface thread, while the worker waits.
    void UpdateProgress();
    void CloseForm();

    // From the proxy, on the worker for each block.
    void BlockReceived(std::size_t count);
    // Runs method on the user-interface thread and returns when it has run there.
    void Synchronize(void (THttpDownloaderThread::*method)());

protected:
    void run() override;

private:
    using Method = void (THttpDownloaderThread::*)();
    // On the user-interface thread: the pending call, then the next ones while they come soon.
    void runPending();
    void postRunPending();
    bool awaitNextCall();

    std::string URL;
    std::int64_t TotalBytes = 0;
    std::int64_t ReceivedBytes = 0;
    TStream* TargetStream;
    std::unique_ptr<HttpGet> HttpClient;
    THttpDownloader* Form;
    std::atomic<bool> terminated_{false};
    std::mutex clientMutex_; // HttpClient is made and freed on the worker, cancelled from the UI
    // The hand-over of one synchronised call: the worker sets pending_ and waits for done_.
    Method pendingMethod_ = nullptr;
    std::atomic<bool> pending_{false};
    std::atomic<bool> done_{false};
    // Set while the user-interface thread is waiting for the next call and needs no wake-up.
    std::atomic<bool> uiWaiting_{false};
};

// What the HTTP client writes the body into: counts, honours the terminate flag, writes to
// the real target and has the window updated.
class THttpDownloaderStreamProxy final : public TStream {
public:
    THttpDownloaderStreamProxy(THttpDownloaderThread& thread, TStream& targetStream)
        : Thread(thread), TargetStream(targetStream) {}
    std::size_t Write(const char* buffer, std::size_t count) override;

private:
    THttpDownloaderThread& Thread;
    TStream& TargetStream;
};

// The "content-length" value as the window reads it: a 32-bit signed number after leading
// blanks; 0 when missing, not a number or too large.
std::int64_t ContentLengthOf(const std::string* headerValue);

} // namespace cartwell

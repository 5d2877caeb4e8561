#include "client/update/http_downloader.h"

#include "client/common/dialog_form.h"
#include "client/common/error_boundary.h"
#include "client/common/resources.h"
#include "core/http_get.h"

#include <charconv>
#include <chrono>
#include <stdexcept>

#include <QEventLoop>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace cartwell {

namespace {

constexpr QSize kWindowSize(512, 128);
constexpr int kSpacingPx = 8;
constexpr char kTerminatedByUser[] = "Download terminated by user";
// A TLS transfer arrives in 16 KB blocks, 12,800 for 200 MB: painting the window for each would
// cost more than the transfer. The controls take every block's values at once; the screen
// shows them at its own pace, as a window system delivers paint events only between messages.
constexpr int kFrameMs = 16;
// Each block's update waits for the window, as the block after it waits for the update. Handing
// it over through the event loop costs two thread wake-ups, 70 us on a virtual machine against
// 2.4 us for the update itself: both threads wait briefly for the other before they sleep, and
// the window stays with the transfer for a frame at most, so input and painting still come in.
constexpr auto kLongestSpin = std::chrono::microseconds(100);
constexpr auto kLongestTurn = std::chrono::milliseconds(kFrameMs / 2);

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// True once done() holds, false when kLongestSpin passed first. With one processor the other
// thread cannot run while this one spins.
template <typename Done> bool spinUntil(Done done) {
    static const bool worthIt = QThread::idealThreadCount() > 1;
    if (!worthIt) {
        return done();
    }
    const auto end = std::chrono::steady_clock::now() + kLongestSpin;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        cpuRelax();
    }
    return true;
}

std::function<void(const THttpDownloader&)>& progressObserver() {
    static std::function<void(const THttpDownloader&)> observer;
    return observer;
}

} // namespace

std::int64_t ContentLengthOf(const std::string* headerValue) {
    if (headerValue == nullptr) {
        return 0;
    }
    std::string_view text(*headerValue);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : 0;
}

TStatusPanel::TStatusPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TStatusPanel::SetCaption(const QString& caption) {
    if (caption != caption_) {
        caption_ = caption;
        update(); // no relayout: the panel's size does not follow its text
    }
}

QSize TStatusPanel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.averageCharWidth() * 20, metrics.height() + 2 * frameWidth() + 4);
}

void TStatusPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

THttpDownloader::THttpDownloader(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("HttpDownloader"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSpacingPx, kSpacingPx, kSpacingPx, kSpacingPx);
    layout->setSpacing(kSpacingPx);

    StatusPanel = new TStatusPanel(this);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->SetCaption(QStringLiteral("Waiting for connection"));

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 0); // marquee until the first block
    ProgressBar->setTextVisible(false);

    btn_Cancel =
        new QPushButton(Resources ? Resources->il_MultiSize(MultiSizeImage::Cancel) : QIcon(),
                        QStringLiteral("Cancel"), this);
    btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));
    btn_Cancel->setIconSize(QSize(24, 24));
    btn_Cancel->setAutoDefault(false);
    connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch(1);
    buttonRow->addWidget(btn_Cancel);

    layout->addWidget(StatusPanel, 1);
    layout->addWidget(ProgressBar);
    layout->addLayout(buttonRow);
    OpenAtDesignedSize(*this, kWindowSize);

    frameTimer_.setSingleShot(true);
    frameTimer_.setInterval(kFrameMs);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { setUpdatesEnabled(true); });
}

void THttpDownloader::PaintAtNextFrame() {
    if (!frameTimer_.isActive()) {
        setUpdatesEnabled(false);
        frameTimer_.start();
    }
}

void THttpDownloader::SetProgressObserver(std::function<void(const THttpDownloader&)> observer) {
    progressObserver() = std::move(observer);
}

void THttpDownloader::NotifyProgressObserver() const {
    if (progressObserver()) {
        progressObserver()(*this);
    }
}

THttpDownloaderThread::THttpDownloaderThread(THttpDownloader* form, std::string url,
                                             TStream* targetStream)
    : URL(std::move(url)), TargetStream(targetStream), Form(form) {
    start();
}

THttpDownloaderThread::~THttpDownloaderThread() {
    Terminate();
    wait();
}

void THttpDownloaderThread::Terminate() {
    terminated_.store(true);
    std::lock_guard lock(clientMutex_);
    if (HttpClient) {
        HttpClient->Cancel();
    }
}

void THttpDownloaderThread::Synchronize(void (THttpDownloaderThread::*method)()) {
    pendingMethod_ = method;
    done_.store(false);
    pending_.store(true);
    if (!uiWaiting_.load()) {
        postRunPending();
    }
    if (!spinUntil([this] { return done_.load(); })) {
        done_.wait(false);
    }
}

void THttpDownloaderThread::postRunPending() {
    // The thread object lives on the user-interface thread, so the call runs there.
    QMetaObject::invokeMethod(
        this, [this] { runPending(); }, Qt::QueuedConnection);
}

void THttpDownloaderThread::runPending() {
    const auto turnEnd = std::chrono::steady_clock::now() + kLongestTurn;
    // A wake-up may find its call already run, from an earlier turn.
    while (pending_.exchange(false)) {
        const Method method = pendingMethod_;
        RunGuarded([this, method] { (this->*method)(); }); // nothing may leave a Qt frame
        done_.store(true);
        done_.notify_one();
        if (method == &THttpDownloaderThread::CloseForm || !awaitNextCall()) {
            return;
        }
        if (std::chrono::steady_clock::now() >= turnEnd) {
            postRunPending(); // the call is pending and nobody else will post it
            return;
        }
    }
}

bool THttpDownloaderThread::awaitNextCall() {
    uiWaiting_.store(true);
    spinUntil([this] { return pending_.load(); });
    uiWaiting_.store(false);
    // Read after the flag is down: a call the worker handed over without a wake-up shows here.
    return pending_.load();
}

void THttpDownloaderThread::run() {
    try {
        THttpDownloaderStreamProxy proxy(*this, *TargetStream);
        {
            auto client = std::make_unique<HttpGet>(HttpGetSettings{.followRedirects = true});
            std::lock_guard lock(clientMutex_);
            HttpClient = std::move(client);
            if (Terminated()) {
                HttpClient->Cancel();
            }
        }
        HttpClient->Perform(
            URL, [&proxy](const char* data, std::size_t size) { return proxy.Write(data, size); });
    } catch (const HttpGetError& error) {
        Form->ErrorMessage = error.kind() == HttpGetError::Kind::Cancelled
                                 ? QString::fromLatin1(kTerminatedByUser)
                                 : QString::fromStdString(error.what());
    } catch (const std::exception& error) {
        Form->ErrorMessage = QString::fromStdString(error.what());
    }
    {
        std::lock_guard lock(clientMutex_);
        HttpClient.reset();
    }
    Synchronize(&THttpDownloaderThread::CloseForm);
}

void THttpDownloaderThread::BlockReceived(std::size_t count) {
    ReceivedBytes += static_cast<std::int64_t>(count);
}

std::size_t THttpDownloaderStreamProxy::Write(const char* buffer, std::size_t count) {
    Thread.BlockReceived(count);
    if (Thread.Terminated()) {
        throw std::runtime_error(kTerminatedByUser);
    }
    const std::size_t written = TargetStream.Write(buffer, count);
    Thread.Synchronize(&THttpDownloaderThread::UpdateProgress);
    return written;
}

void THttpDownloaderThread::UpdateProgress() {
    Form->PaintAtNextFrame();
    QProgressBar* bar = Form->ProgressBar;
    if (bar->maximum() == 0 && bar->minimum() == 0) {
        const std::optional<std::string> length = HttpClient->Header("content-length");
        TotalBytes = ContentLengthOf(length ? &*length : nullptr);
        bar->setRange(0, static_cast<int>(std::max<std::int64_t>(TotalBytes, 1)));
        bar->setVisible(TotalBytes > 0);
    }
    if (!bar->isHidden()) {
        const std::int64_t percent = ReceivedBytes * 100 / TotalBytes;
        Form->StatusPanel->SetCaption(QString::asprintf(
            "Download @ %lld%% (%lld of %lld bytes)", static_cast<long long>(percent),
            static_cast<long long>(ReceivedBytes), static_cast<long long>(TotalBytes)));
        bar->setValue(static_cast<int>(std::min<std::int64_t>(ReceivedBytes, bar->maximum())));
    } else {
        Form->StatusPanel->SetCaption(
            QString::asprintf("Downloaded %lld bytes", static_cast<long long>(ReceivedBytes)));
    }
    Form->NotifyProgressObserver();
}

void THttpDownloaderThread::CloseForm() {
    Form->setUpdatesEnabled(true);
    Form->close();
}

void Download(const QString& ACaption, const std::string& AURL, TStream& AStream) {
    THttpDownloader form(nullptr);
    form.setWindowTitle(ACaption);
    QString errorMessage;
    {
        THttpDownloaderThread thread(&form, AURL, &AStream);
        form.exec();
        thread.Terminate();
        // The worker's last synchronised calls still need this thread's event loop.
        QEventLoop loop;
        QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
        if (!thread.isFinished()) {
            loop.exec();
        }
        thread.wait();
        errorMessage = form.ErrorMessage;
    }
    if (!errorMessage.isEmpty()) {
        throw std::runtime_error(errorMessage.toStdString());
    }
    if (form.isVisible()) {
        form.close();
    }
}

void Download(const QString& ACaption, const std::string& AURL, const std::string& AFileName) {
    TFileStream file(AFileName);
    Download(ACaption, AURL, file);
}

} // namespace cartwell

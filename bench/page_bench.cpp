#include "bench_support.h"
#include "client/listtools/list_model.h"
#include "client/listtools/list_view.h"
#include "client/reloads/reload_form.h"
#include "core/connection.h"
#include "core/record_json.h"
#include "core/service_dispatcher.h"
#include "json_reloads.h"
#include "paired_times.h"
#include "server/http_server.h"
#include "server/record_table.h"
#include "server/storage.h"
#include "server/stored_reload_service.h"
#include "server/stored_user_logs_service.h"
#include "server/stored_user_service.h"
#include "support/reload_generator.h"
#include "support/reload_service_refusing_all.h"
#include "widget_bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>

// The reload page at scale: a real TReloadForm, shown on Qt's offscreen platform, measured
// from the user's action until the window has processed every event it caused (repaint
// included).
namespace cartwell {
namespace {

constexpr std::size_t kServerReloads = 100'000;
constexpr std::size_t kPageReloads = 1'000'000;
constexpr int kCaliberColumn = 4;

void settle() {
    QApplication::processEvents();
}

std::unique_ptr<TReloadForm> shownPage() {
    auto form = std::make_unique<TReloadForm>();
    form->resize(1400, 800);
    form->show();
    settle();
    return form;
}

// The reference server in this process, on a loopback port, over a database of generated
// reloads; the client's connection points at it.
class LoopbackServer {
public:
    LoopbackServer() : database_(kServerReloads, 42) {
        server::HttpServerOptions http;
        http.port = 0;
        http_ = std::make_unique<server::HttpServer>(
            [this](std::string_view target, std::string_view body) {
                return database_.dispatcher().Dispatch(target, body);
            },
            http);
        ServerEndpointInUse() = {"127.0.0.1", std::to_string(http_->start())};
        if (!ConnectToServer()) {
            throw std::runtime_error("cannot connect to the loopback server");
        }
        server_ = ReloadSvc;
    }

    ~LoopbackServer() {
        DisconnectFromServer();
        http_->stop();
    }

    // Benchmarks of the million-row page swap the service; this one puts the server's back.
    void use() { ReloadSvc = server_; }

private:
    bench::GeneratedDatabase database_;
    std::unique_ptr<server::HttpServer> http_;
    std::shared_ptr<IReloadService> server_;
};

// Made on first use, gone before the application object (main resets them).
std::unique_ptr<LoopbackServer> theServer;

LoopbackServer& loopbackServer() {
    if (!theServer) {
        theServer = std::make_unique<LoopbackServer>();
    }
    return *theServer;
}

void refresh100k(benchmark::State& state) {
    loopbackServer().use();
    const std::unique_ptr<TReloadForm> form = shownPage();
    form->RefreshData();
    settle();
    for (auto _ : state) {
        form->RefreshData();
        settle();
    }
    state.counters["rows"] = static_cast<double>(form->Reloads().size());
}

// The fetch alone, into an array that is emptied first, as the page's fetch empties its own.
void refresh100kBaseline(benchmark::State& state) {
    loopbackServer().use();
    TOrmReloadObjArray reloads;
    for (auto _ : state) {
        reloads.clear();
        if (!ReloadSvc->ListReloads(reloads)) {
            state.SkipWithError("ListReloads failed");
            break;
        }
        benchmark::DoNotOptimize(reloads.data());
    }
}

// One page with a million reloads, filtered once so that its search texts exist, measured
// for memory as it is built.
class MillionPage {
public:
    MillionPage() {
        auto service =
            std::make_shared<bench::JsonReloads>(test::GenerateReloads(kPageReloads, 42));
        const std::shared_ptr<IReloadService> previous = ReloadSvc;
        ReloadSvc = service;
        malloc_trim(0);
        const std::size_t before = bench::ResidentBytes();
        form = shownPage();
        form->RefreshData();
        form->edt_Filter->setText(QStringLiteral("mag"));
        form->edt_Filter->setText(QString());
        settle();
        bytesPerRow = static_cast<double>(bench::ResidentBytes() - before) /
                      static_cast<double>(form->Reloads().size());
        ReloadSvc = previous;
    }

    std::unique_ptr<TReloadForm> form;
    double bytesPerRow = 0;
};

std::unique_ptr<MillionPage> thePage;

MillionPage& millionPage() {
    if (!thePage) {
        thePage = std::make_unique<MillionPage>();
    }
    return *thePage;
}

// Typing "n" after "mag", then taking it back: "mag" shows a quarter of the rows, "magn" a
// tenth. One iteration is both keystrokes, on either side. The page is shown but holds its
// repaints meanwhile: painting costs the same for ten rows or a million (about 3 to 5 ms for
// this window), and what is measured here is the work that grows with the rows.
// A needle holding the shown one searches only the shown rows when they are at most an eighth of
// the list; "mag" shows a quarter, whose scattered lines took longer to fetch than streaming
// every text (1.16 to 1.31 here against 0.98 to 1.05 scanning), so both keystrokes here are
// scans and the figure stays the page's scan over the bare one. "magn" then "magnu" (a tenth)
// read 0.66 to 0.80 with the second keystroke narrowed.
constexpr const char* kFilters[] = {"mag", "magn"};
constexpr int kKeystrokeIterations = 20;

// Both sides stream the million texts (170 MB) per keystroke and are bound by memory bandwidth:
// timed as two benchmarks, seconds apart, the ratio moved by tenths (1.6 seen against 1.04 in
// turn), so they are timed in turn.
bench::PairedTimes keystrokeTimes;

void scanFilters(const SearchIndex& index) {
    for (const char* filter : kFilters) {
        const std::vector<RowIndex> matches = index.filter(filter);
        benchmark::DoNotOptimize(matches.data());
    }
}

void filterKeystroke1m(benchmark::State& state) {
    TReloadForm& form = *millionPage().form;
    // The page's own texts: the same bytes in the same memory as the page's pass, which sets a
    // bit per match where the bare scan pushes the row.
    const SearchIndex& index = form.vstReloads->ListModel()->SearchTexts();
    // Sorted first, so the page must keep its own order while filtering.
    TSortList keys;
    keys.SetColumn(kCaliberColumn);
    form.vstReloads->ListModel()->Sort(keys);
    form.setUpdatesEnabled(false);
    keystrokeTimes.runMeasured(
        state,
        [&] {
            for (const char* filter : kFilters) {
                form.edt_Filter->setText(QString::fromLatin1(filter));
                settle();
            }
        },
        [&] { scanFilters(index); });
    form.setUpdatesEnabled(true);
    form.edt_Filter->setText(QString());
    settle();
}

void filterKeystroke1mBaseline(benchmark::State& state) {
    const SearchIndex& index = millionPage().form->vstReloads->ListModel()->SearchTexts();
    keystrokeTimes.runBaseline(state, [&] { scanFilters(index); });
}

void sendMouse(QWidget* target, QEvent::Type type, QPoint at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void sortClick1m(benchmark::State& state) {
    TReloadForm& form = *millionPage().form;
    QHeaderView* header = form.vstReloads->Header();
    const QPoint caliber(header->sectionViewportPosition(kCaliberColumn) + 10,
                         header->height() / 2);
    for (auto _ : state) {
        sendMouse(header->viewport(), QEvent::MouseButtonPress, caliber);
        sendMouse(header->viewport(), QEvent::MouseButtonRelease, caliber);
        settle();
    }
    if (form.SortList().Items().empty()) {
        state.SkipWithError("the click did not sort");
    }
}

// The same key flipped on every pass, over the same rows and the page's own column getters.
void sortClick1mBaseline(benchmark::State& state) {
    TReloadForm& form = *millionPage().form;
    const TRecordListModel& model = *form.vstReloads->ListModel();
    std::vector<RowIndex> rows(model.RecordCount());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = model.RecordAt(static_cast<int>(i));
    }
    TSortList keys;
    for (auto _ : state) {
        keys.SetColumn(kCaliberColumn);
        SortRows(rows, keys, model.SortColumns());
        benchmark::DoNotOptimize(rows.data());
    }
}

// What the page holds per reload with a million shown: records, search texts, rows, view.
void pageMemoryPerRow(benchmark::State& state) {
    const double bytesPerRow = millionPage().bytesPerRow;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytesPerRow);
    }
    state.counters["page_memory_per_row"] = bytesPerRow;
}

} // namespace

// bench/run reads real_time, the wall clock, whatever the timing mode. UseRealTime() would
// append "/real_time" to every name and break its NAME against NAME/baseline pairing.
BENCHMARK(refresh100k)->Name("refresh_100k")->Unit(benchmark::kMillisecond);
BENCHMARK(refresh100kBaseline)->Name("refresh_100k/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(filterKeystroke1m)
    ->Name("filter_keystroke_1m")
    ->UseManualTime()
    ->Iterations(kKeystrokeIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(filterKeystroke1mBaseline)
    ->Name("filter_keystroke_1m/baseline")
    ->UseManualTime()
    ->Iterations(kKeystrokeIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(sortClick1m)->Name("sort_click_1m")->Unit(benchmark::kMillisecond);
BENCHMARK(sortClick1mBaseline)->Name("sort_click_1m/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(pageMemoryPerRow)->Name("page_memory_per_row")->Iterations(1);

} // namespace cartwell

int main(int argc, char** argv) {
    return cartwell::bench::RunWidgetBenchmarks(argc, argv, [] {
        cartwell::thePage.reset();
        cartwell::theServer.reset();
    });
}

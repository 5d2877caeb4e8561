/*
 * Fills a reload form from a generated service, then times taking a print from its list and
 * painting page one into a PDF in memory. pageOf installs the service in the global ReloadSvc,
 * refreshes the form once and drops the service again, so generating and loading the rows stay
 * outside the timed loop. main creates the QApplication and the shared Resources before the
 * benchmarks run, as the form is a widget.
 */
#include "client/common/resources.h"
#include "client/printing/list_print.h"
#include "client/reloads/reload_form.h"
#include "core/connection.h"
#include "core/platform.h"
#include "support/reload_generator.h"
#include "support/reload_service_refusing_all.h"

#include <memory>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QBuffer>
#include <QPdfWriter>

// Printing the reload page: the first page of a million shown rows against the first page of
// a thousand. Every step that grows with the rows (taking the rows, measuring the columns)
// shows in the ratio; painting is per page.
namespace cartwell {
namespace {

class GeneratedReloads final : public test::ReloadServiceRefusingAll {
public:
    explicit GeneratedReloads(std::size_t count) : records_(test::GenerateReloads(count, 3)) {}
    // Moves the rows out rather than holding a million of them twice. The service can therefore
    // fill a list only once, which is enough for the single refresh in pageOf.
    bool ListReloads(TOrmReloadObjArray& Data) override {
        Data = std::move(records_);
        return true;
    }

private:
    TOrmReloadObjArray records_;
};

std::unique_ptr<TReloadForm> pageOf(std::size_t reloads) {
    ReloadSvc = std::make_shared<GeneratedReloads>(reloads);
    auto page = std::make_unique<TReloadForm>();
    page->RefreshData();
    ReloadSvc.reset();
    return page;
}

void printFirstPage(benchmark::State& state, std::size_t reloads) {
    const std::unique_ptr<TReloadForm> page = pageOf(reloads);
    for (auto _ : state) {
        // A new buffer and writer in each iteration, so every PDF starts empty. The buffer is
        // declared first because the writer uses it and must be destroyed before it.
        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        QPdfWriter writer(&pdf);
        writer.setPageOrientation(QPageLayout::Landscape);
        const TListPrint print = TakeListPrint(*page->vstReloads, QStringLiteral("Reloads"),
                                               QString(), QDateTime::currentDateTime());
        TListPages pages(print, writer);
        if (pages.Paint(1, 1) != 1) {
            state.SkipWithError("the page was not painted");
        }
        benchmark::DoNotOptimize(pdf.size());
    }
}

void printFirstPage1m(benchmark::State& state) {
    printFirstPage(state, 1'000'000);
}

void printFirstPage1k(benchmark::State& state) {
    printFirstPage(state, 1'000);
}

} // namespace

BENCHMARK(printFirstPage1m)->Name("print_first_page_1m")->Unit(benchmark::kMillisecond);
BENCHMARK(printFirstPage1k)->Name("print_first_page_1m/baseline")->Unit(benchmark::kMillisecond);

} // namespace cartwell

int main(int argc, char** argv) {
    cartwell::platform::keepFreedMemoryForReuse();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Qt chooses its platform plugin in the QApplication constructor, so the default has to be set
    // before that. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    cartwell::Resources = std::make_unique<cartwell::TResources>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_support.h"
#include "client/exchange/reload_export.h"
#include "client/listtools/list_model.h"
#include "client/listtools/list_view.h"
#include "client/reloads/reload_form.h"
#include "core/connection.h"
#include "core/platform.h"
#include "core/record_json.h"
#include "json_reloads.h"
#include "support/reload_generator.h"
#include "support/reload_service_refusing_all.h"
#include "widget_bench_support.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QHeaderView>

// The export of the reload page at a million rows, every column shown, against writing the
// same bytes with one fwrite.
namespace cartwell {
namespace {

constexpr std::size_t kPageReloads = 1'000'000;

std::string scratchPath(const char* name) {
    return platform::tempFolder() + "cartwell-bench-" + std::to_string(::getpid()) + "-" + name;
}

class MillionPage {
public:
    MillionPage() {
        ReloadSvc = std::make_shared<bench::JsonReloads>(test::GenerateReloads(kPageReloads, 42));
        form = std::make_unique<TReloadForm>();
        form->resize(1400, 800);
        form->show();
        form->RefreshData();
        QApplication::processEvents();
        ReloadSvc.reset();
        QHeaderView& header = *form->vstReloads->Header();
        for (int section = 0; section < header.count(); ++section) {
            header.showSection(section);
        }
    }
    ~MillionPage() {
        std::filesystem::remove(exportPath);
        std::filesystem::remove(baselinePath);
    }

    std::unique_ptr<TReloadForm> form;
    const std::string exportPath = scratchPath("export.csv");
    const std::string baselinePath = scratchPath("baseline.csv");
};

std::unique_ptr<MillionPage> thePage;

MillionPage& millionPage() {
    if (!thePage) {
        thePage = std::make_unique<MillionPage>();
    }
    return *thePage;
}

void exportCsv1m(benchmark::State& state) {
    MillionPage& page = millionPage();
    std::string error;
    // Into a new file each time, as the baseline writes one: replacing an existing file makes
    // ext4 write the new one out at the rename (its guard for programs that skip fsync), a
    // cost of the file system's, not of the export.
    for (auto _ : state) {
        std::filesystem::remove(page.exportPath);
        if (!ExportShownReloads(*page.form, page.exportPath, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(page.exportPath));
}

void exportCsv1mBaseline(benchmark::State& state) {
    MillionPage& page = millionPage();
    std::string error;
    if (!ExportShownReloads(*page.form, page.exportPath, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::ifstream in(page.exportPath, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string bytes = read.str();
    // A new file each time, the last one gone, as the export's rename leaves it: overwriting
    // the same file in place would skip the allocation a new file costs the file system.
    for (auto _ : state) {
        std::remove(page.baselinePath.c_str());
        std::FILE* file = std::fopen(page.baselinePath.c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            state.SkipWithError("fwrite failed");
            break;
        }
    }
}

} // namespace

BENCHMARK(exportCsv1m)->Name("export_csv_1m")->Unit(benchmark::kMillisecond);
BENCHMARK(exportCsv1mBaseline)->Name("export_csv_1m/baseline")->Unit(benchmark::kMillisecond);

} // namespace cartwell

int main(int argc, char** argv) {
    return cartwell::bench::RunWidgetBenchmarks(argc, argv, [] { cartwell::thePage.reset(); });
}

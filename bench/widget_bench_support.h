#pragma once

#include "client/common/resources.h"
#include "core/platform.h"

#include <functional>
#include <memory>

#include <benchmark/benchmark.h>
#include <QApplication>

namespace cartwell::bench {

// The main of a benchmark program that drives widgets: the heap policy the client runs with,
// Qt's offscreen platform unless one is named, one QApplication and the client's resources.
// `release` drops what the benchmarks kept while the application still exists.
inline int RunWidgetBenchmarks(int argc, char** argv, const std::function<void()>& release) {
    platform::keepFreedMemoryForReuse();
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    Resources = std::make_unique<TResources>();
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    release();
    return 0;
}

} // namespace cartwell::bench

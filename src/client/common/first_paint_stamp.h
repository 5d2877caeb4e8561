#pragma once

#include <chrono>
#include <cstdio>

#include <QByteArray>
#include <QtGlobal>

namespace cartwell {

// The start-up benchmark names a file (a pipe) for the moment a program's first window is drawn.
// Header-only: the benchmark's bare program uses it too, without our libraries.
inline void WriteFirstPaintStamp() {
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

} // namespace cartwell

// A list's layout file read into a header. Most inputs get the frame a saved layout has (marker,
// version, the header's column count, the checksum recomputed) around them, so the fuzzer spends
// its time on what the checksum would otherwise hide; the others are read as they stand.

#include "client/listtools/header_layout.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#include <QApplication>
#include <QDataStream>
#include <QHeaderView>
#include <QIODevice>
#include <QStandardItemModel>

namespace {

constexpr quint32 kMarker = 0x43574C48;
constexpr quint16 kLayoutVersion = 1;

QByteArray framed(quint16 columnCount, const QByteArray& state) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kMarker << kLayoutVersion << columnCount << qChecksum(state) << state;
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cartwell::fuzz::Input input(data, size);
    const std::uint8_t mode = input.byte();
    const int columnCount = 1 + mode % 32;
    QStandardItemModel model(0, columnCount);
    QHeaderView header(Qt::Horizontal);
    header.setModel(&model);
    const QByteArray rest(input.rest().data(), static_cast<qsizetype>(input.rest().size()));
    cartwell::RestoreHeaderLayout(
        header, (mode & 0xE0) != 0xE0 ? framed(static_cast<quint16>(columnCount), rest) : rest);
    return 0;
}

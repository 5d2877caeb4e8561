#include "client/listtools/header_layout.h"

#include "client/common/client_globals.h"
#include "client/listtools/list_view.h"

#include <QDataStream>
#include <QHeaderView>
#include <QIODevice>

namespace cartwell {

namespace {

constexpr quint32 kMarker = 0x43574C48; // "CWLH"
// Raise when the bytes after the prefix change meaning (another Qt stream version, say).
constexpr quint16 kLayoutVersion = 1;
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

struct Prefix {
    quint32 marker = 0;
    quint16 version = 0;
    quint16 columnCount = 0;
    quint16 checksum = 0;
    QByteArray state;
};

} // namespace

QByteArray HeaderLayoutBytes(QHeaderView& header) {
    // Qt's own sort indicator is not ours to keep; our arrows live in the model.
    header.setSortIndicator(-1, Qt::AscendingOrder);
    const QByteArray state = header.saveState();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << kMarker << kLayoutVersion << static_cast<quint16>(header.count()) << qChecksum(state)
        << state;
    return bytes;
}

bool RestoreHeaderLayout(QHeaderView& header, const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(kStreamVersion);
    Prefix prefix;
    in >> prefix.marker >> prefix.version >> prefix.columnCount >> prefix.checksum;
    if (in.status() != QDataStream::Ok || prefix.marker != kMarker ||
        prefix.version != kLayoutVersion || prefix.columnCount != header.count()) {
        return false;
    }
    in >> prefix.state;
    if (in.status() != QDataStream::Ok || !in.atEnd() ||
        qChecksum(prefix.state) != prefix.checksum) {
        return false;
    }
    const QByteArray designed = header.saveState();
    if (!header.restoreState(prefix.state)) {
        header.restoreState(designed);
        return false;
    }
    header.setSortIndicator(-1, Qt::AscendingOrder);
    return true;
}

void LoadLayout(TListView& aTree, std::string_view aName) {
    if (!Config) {
        return;
    }
    const std::optional<std::string> bytes = Config->LoadLayout(aName);
    if (bytes) {
        RestoreHeaderLayout(*aTree.Header(),
                            QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
    }
}

bool SaveLayout(TListView& aTree, std::string_view aName) {
    if (!Config) {
        return false;
    }
    const QByteArray bytes = HeaderLayoutBytes(*aTree.Header());
    return Config->SaveLayout(
        aName, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace cartwell

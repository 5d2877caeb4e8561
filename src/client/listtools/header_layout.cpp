#include "client/listtools/header_layout.h"

#include "client/common/client_globals.h"
#include "client/listtools/list_view.h"

#include <cstdint>

#include <QDataStream>
#include <QHeaderView>
#include <QIODevice>
#include <QSignalBlocker>

namespace cartwell {

namespace {

constexpr quint32 kMarker = 0x43574C48; // "CWLH"
// 1 held Qt's own header state, which Qt trusts enough to allocate whatever its counts say;
// it is read once by our own bounded reader and replaced at the next save.
constexpr quint16 kQtStateVersion = 1;
constexpr quint16 kLayoutVersion = 2;
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;
// Per column: place (2 bytes), width (4), hidden (1).
constexpr qsizetype kColumnBytes = 7;

using Columns = std::vector<THeaderColumn>;

// Big-endian numbers off the front of bytes, as QDataStream writes them. Every count is checked
// against what the caller expects before anything is read or kept for it.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}

    bool Ok() const { return ok_; }
    bool AtEnd() const { return ok_ && pos_ == bytes_.size(); }
    qsizetype Left() const { return bytes_.size() - pos_; }

    std::uint32_t U32() { return static_cast<std::uint32_t>(take(4)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(take(2)); }
    std::uint8_t U8() { return static_cast<std::uint8_t>(take(1)); }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    QByteArrayView Bytes(qsizetype count) {
        if (!ok_ || count < 0 || count > Left()) {
            ok_ = false;
            return {};
        }
        const QByteArrayView part = bytes_.sliced(pos_, count);
        pos_ += count;
        return part;
    }
    void Fail() { ok_ = false; }

private:
    std::uint64_t take(qsizetype count) {
        const QByteArrayView part = Bytes(count);
        std::uint64_t value = 0;
        for (const char c : part) {
            value = (value << 8) | static_cast<std::uint8_t>(c);
        }
        return value;
    }

    QByteArrayView bytes_;
    qsizetype pos_ = 0;
    bool ok_ = true;
};

bool saneWidth(std::int64_t widthPx) {
    return widthPx >= 1 && widthPx <= kMaxLayoutWidthPx;
}

// Every place once, every width sane.
bool usable(const Columns& columns) {
    std::vector<bool> taken(columns.size(), false);
    for (const THeaderColumn& column : columns) {
        const auto visual = static_cast<std::size_t>(column.Visual);
        if (column.Visual < 0 || visual >= columns.size() || taken[visual] ||
            !saneWidth(column.WidthPx)) {
            return false;
        }
        taken[visual] = true;
    }
    return true;
}

std::optional<Columns> readRecord(QByteArrayView record, int columnCount) {
    if (record.size() != columnCount * kColumnBytes) {
        return std::nullopt;
    }
    Reader in(record);
    Columns columns(static_cast<std::size_t>(columnCount));
    for (THeaderColumn& column : columns) {
        column.Visual = in.U16();
        column.WidthPx = in.I32();
        const std::uint8_t hidden = in.U8();
        if (hidden > 1) {
            return std::nullopt;
        }
        column.Hidden = hidden == 1;
    }
    return in.AtEnd() && usable(columns) ? std::optional(std::move(columns)) : std::nullopt;
}

// A list of ints that Qt writes empty until it is needed, else one per column.
std::optional<std::vector<int>> readIndexList(Reader& in, int columnCount) {
    const std::uint32_t count = in.U32();
    if (!in.Ok() || (count != 0 && count != static_cast<std::uint32_t>(columnCount))) {
        return std::nullopt;
    }
    std::vector<int> values(count);
    for (int& value : values) {
        value = in.I32();
    }
    return in.Ok() ? std::optional(std::move(values)) : std::nullopt;
}

// QHeaderView::saveState as Qt 6 writes it (stream version 5.0): what it holds before the
// section sizes, then the sizes in visual order; the rest does not belong to a layout.
std::optional<Columns> readQtState(QByteArrayView state, int columnCount) {
    constexpr std::uint32_t kQtMarker = 0xff;
    constexpr std::int32_t kHorizontal = 1;
    Reader in(state);
    if (in.U32() != kQtMarker || in.I32() != 0 || in.I32() != kHorizontal) {
        return std::nullopt;
    }
    in.I32(); // sort order
    in.I32(); // sort section
    in.U8();  // sort indicator shown
    const auto visualOf = readIndexList(in, columnCount);
    const auto logicalAt = readIndexList(in, columnCount);
    if (!visualOf || !logicalAt) {
        return std::nullopt;
    }
    const std::uint32_t hiddenBits = in.U32();
    if (hiddenBits != 0 && hiddenBits != static_cast<std::uint32_t>(columnCount)) {
        return std::nullopt;
    }
    const QByteArrayView hiddenByVisual = in.Bytes((hiddenBits + 7) / 8);
    const std::uint32_t hiddenSizes = in.U32();
    if (!in.Ok() || hiddenSizes > static_cast<std::uint32_t>(columnCount)) {
        return std::nullopt;
    }
    std::vector<std::int32_t> hiddenWidthPx(static_cast<std::size_t>(columnCount), 0);
    for (std::uint32_t i = 0; i < hiddenSizes; ++i) {
        const std::int32_t logical = in.I32();
        const std::int32_t widthPx = in.I32();
        if (logical < 0 || logical >= columnCount) {
            return std::nullopt;
        }
        hiddenWidthPx[static_cast<std::size_t>(logical)] = widthPx;
    }
    in.I32(); // length
    if (in.I32() != columnCount) {
        return std::nullopt;
    }
    in.Bytes(5);     // movable, clickable, highlight, stretch last, cascading
    in.Bytes(6 * 4); // stretch and contents counts, default and minimum size, alignment, mode
    if (in.U32() != static_cast<std::uint32_t>(columnCount)) {
        return std::nullopt;
    }
    std::vector<std::int32_t> widthAtVisualPx(static_cast<std::size_t>(columnCount));
    for (std::int32_t& widthPx : widthAtVisualPx) {
        widthPx = in.I32();
        if (in.I32() != 1) { // sections per item: one since Qt 4
            return std::nullopt;
        }
        in.I32(); // resize mode
    }
    if (!in.Ok()) {
        return std::nullopt;
    }

    Columns columns(static_cast<std::size_t>(columnCount));
    for (int logical = 0; logical < columnCount; ++logical) {
        THeaderColumn& column = columns[static_cast<std::size_t>(logical)];
        column.Visual =
            visualOf->empty() ? logical : (*visualOf)[static_cast<std::size_t>(logical)];
        if (column.Visual < 0 || column.Visual >= columnCount) {
            return std::nullopt;
        }
        const auto visual = static_cast<std::size_t>(column.Visual);
        column.Hidden = hiddenBits != 0 && (static_cast<std::uint8_t>(hiddenByVisual[visual / 8]) &
                                            (1U << (visual % 8))) != 0;
        column.WidthPx = column.Hidden ? hiddenWidthPx[static_cast<std::size_t>(logical)]
                                       : widthAtVisualPx[visual];
    }
    return usable(columns) ? std::optional(std::move(columns)) : std::nullopt;
}

// Each column's width as the user left it: a hidden column is shown for a moment, without a
// signal, to learn the width it comes back with.
int widthOf(QHeaderView& header, int logical) {
    if (!header.isSectionHidden(logical)) {
        return header.sectionSize(logical);
    }
    const QSignalBlocker quiet(header);
    header.setSectionHidden(logical, false);
    const int widthPx = header.sectionSize(logical);
    header.setSectionHidden(logical, true);
    return widthPx;
}

void apply(QHeaderView& header, const Columns& columns) {
    const int count = static_cast<int>(columns.size());
    std::vector<int> logicalAt(columns.size());
    for (int logical = 0; logical < count; ++logical) {
        const THeaderColumn& column = columns[static_cast<std::size_t>(logical)];
        logicalAt[static_cast<std::size_t>(column.Visual)] = logical;
        header.setSectionHidden(logical, false);
        header.resizeSection(logical, column.WidthPx);
    }
    for (int visual = 0; visual < count; ++visual) {
        header.moveSection(header.visualIndex(logicalAt[static_cast<std::size_t>(visual)]), visual);
    }
    for (int logical = 0; logical < count; ++logical) {
        header.setSectionHidden(logical, columns[static_cast<std::size_t>(logical)].Hidden);
    }
}

} // namespace

QByteArray HeaderLayoutBytes(QHeaderView& header) {
    QByteArray record;
    {
        QDataStream out(&record, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        for (int logical = 0; logical < header.count(); ++logical) {
            out << static_cast<quint16>(header.visualIndex(logical))
                << static_cast<qint32>(widthOf(header, logical))
                << static_cast<quint8>(header.isSectionHidden(logical) ? 1 : 0);
        }
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << kMarker << kLayoutVersion << static_cast<quint16>(header.count()) << qChecksum(record)
        << record;
    return bytes;
}

std::optional<std::vector<THeaderColumn>> ReadHeaderLayout(QByteArrayView bytes, int columnCount) {
    Reader in(bytes);
    const std::uint32_t marker = in.U32();
    const std::uint16_t version = in.U16();
    const std::uint16_t count = in.U16();
    const std::uint16_t checksum = in.U16();
    if (!in.Ok() || marker != kMarker || count != columnCount || columnCount <= 0) {
        return std::nullopt;
    }
    const std::uint32_t payloadBytes = in.U32();
    const QByteArrayView payload = in.Bytes(payloadBytes);
    if (!in.AtEnd() || qChecksum(payload) != checksum) {
        return std::nullopt;
    }
    switch (version) {
    case kLayoutVersion:
        return readRecord(payload, columnCount);
    case kQtStateVersion:
        return readQtState(payload, columnCount);
    default:
        return std::nullopt;
    }
}

bool RestoreHeaderLayout(QHeaderView& header, const QByteArray& bytes) {
    const std::optional<Columns> columns = ReadHeaderLayout(bytes, header.count());
    if (!columns) {
        return false;
    }
    apply(header, *columns);
    // Qt's own sort indicator is not ours to show; our arrows live in the model.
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

#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>

class QHeaderView;

namespace cartwell {

class TListView;

// One column of a saved layout, by logical index.
struct THeaderColumn {
    int Visual = 0;
    int WidthPx = 0; // as the user left it; a hidden column keeps the width it comes back with
    bool Hidden = false;
    friend bool operator==(const THeaderColumn&, const THeaderColumn&) = default;
};

// Widths past this are no layout a user made by dragging.
inline constexpr int kMaxLayoutWidthPx = 16384;

// A header's layout (per column: place, width, visibility) behind a frame of ours: a marker,
// our format version, the column count and a checksum, so that a layout from another version
// or with damaged bytes is recognised and dropped instead of applied.
QByteArray HeaderLayoutBytes(QHeaderView& header);
// The columns a layout file's bytes hold for a header of columnCount columns: places a
// permutation, widths within 1..kMaxLayoutWidthPx. Reads our record and, once, the older files
// that held Qt's own header state; anything else is nullopt. Memory and time stay within the
// size of bytes whatever they claim.
std::optional<std::vector<THeaderColumn>> ReadHeaderLayout(QByteArrayView bytes, int columnCount);
// Applies what ReadHeaderLayout accepts; anything else leaves the header as it was and returns
// false.
bool RestoreHeaderLayout(QHeaderView& header, const QByteArray& bytes);

// The list's layout file through Config (name + ".dat" in its Location); nothing without
// Config. A missing or unusable file leaves the designed columns; the next save replaces it.
void LoadLayout(TListView& aTree, std::string_view aName);
bool SaveLayout(TListView& aTree, std::string_view aName);

} // namespace cartwell

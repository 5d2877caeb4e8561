#pragma once

#include <string_view>

#include <QByteArray>

class QHeaderView;

namespace cartwell {

class TListView;

// A header's saved state (column order, widths, visibility) behind a prefix of ours: a marker,
// our format version, the column count and a checksum, so that a layout from another version
// or with damaged bytes is recognised and dropped instead of handed to the header.
QByteArray HeaderLayoutBytes(QHeaderView& header);
// Applies a layout made by HeaderLayoutBytes; anything else leaves the header as it was and
// returns false.
bool RestoreHeaderLayout(QHeaderView& header, const QByteArray& bytes);

// The list's layout file through Config (name + ".dat" in its Location); nothing without
// Config. A missing or unusable file leaves the designed columns; the next save replaces it.
void LoadLayout(TListView& aTree, std::string_view aName);
bool SaveLayout(TListView& aTree, std::string_view aName);

} // namespace cartwell

#pragma once

#include <memory>

#include <QIcon>
#include <QPixmap>

namespace cartwell {

// The positions of the multi-size picture list; the gaps are positions that hold no picture.
enum class MultiSizeImage : int {
    About = 0,
    Add = 2,
    Edit = 3,
    Delete = 4,
    Ok = 5,
    Cancel = 6,
    Exit = 6,
    Refresh = 9,
    Reloads = 14,
    Key = 20, // the login and Change Password
};

// The shared picture lists every window takes its images from.
class TResources {
public:
    QIcon il_MultiSize(MultiSizeImage image) const;
    // 0 ascending arrow, 1 descending arrow.
    QIcon il_SortIcons(int index) const;
    QPixmap il_App_128x128() const;
    QIcon applicationIcon() const;
};

extern std::unique_ptr<TResources> Resources;

} // namespace cartwell

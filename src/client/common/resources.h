#pragma once

#include <memory>

#include <QIcon>
#include <QPixmap>

namespace cartwell {

// The shared picture lists every window takes its images from, by index.
class TResources {
public:
    // Multi-size pictures: 0 About, 2 Add, 3 Edit, 4 Delete, 5 Ok, 6 Cancel and Exit,
    // 9 refresh, 14 the Reloads tab, 20 login and Change Password. Other indexes are empty.
    QIcon il_MultiSize(int index) const;
    // 0 ascending arrow, 1 descending arrow.
    QIcon il_SortIcons(int index) const;
    QPixmap il_App_128x128() const;
    QIcon applicationIcon() const;
};

extern std::unique_ptr<TResources> Resources;

} // namespace cartwell

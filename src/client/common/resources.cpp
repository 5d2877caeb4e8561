#include "client/common/resources.h"

#include "client/common/icon_painter.h"

#include <QPainter>

namespace cartwell {

std::unique_ptr<TResources> Resources;

QIcon TResources::il_MultiSize(int index) const {
    switch (index) {
    case 0:
        return PictureIcon(Picture::About);
    case 2:
        return PictureIcon(Picture::Add);
    case 3:
        return PictureIcon(Picture::Edit);
    case 4:
        return PictureIcon(Picture::Delete);
    case 5:
        return PictureIcon(Picture::Ok);
    case 6:
        return PictureIcon(Picture::Cancel);
    case 9:
        return PictureIcon(Picture::Refresh);
    case 14:
        return PictureIcon(Picture::Reloads);
    case 20:
        return PictureIcon(Picture::Key);
    default:
        return {};
    }
}

QIcon TResources::il_SortIcons(int index) const {
    switch (index) {
    case 0:
        return PictureIcon(Picture::SortAscending);
    case 1:
        return PictureIcon(Picture::SortDescending);
    default:
        return {};
    }
}

QPixmap TResources::il_App_128x128() const {
    return applicationIcon().pixmap(128, 128);
}

QIcon TResources::applicationIcon() const {
    return PictureIcon(Picture::Application);
}

} // namespace cartwell

/*
 * Maps picture list positions to the vector icons made by PictureIcon, storing no image itself.
 * The global Resources starts as a null pointer and has to be filled before a window asks it for
 * pictures.
 */
#include "client/common/resources.h"

#include "client/common/icon_painter.h"

#include <QPainter>

namespace cartwell {

std::unique_ptr<TResources> Resources;

QIcon TResources::il_MultiSize(MultiSizeImage image) const {
    switch (image) {
    case MultiSizeImage::About:
        return PictureIcon(Picture::About);
    case MultiSizeImage::Add:
        return PictureIcon(Picture::Add);
    case MultiSizeImage::Edit:
        return PictureIcon(Picture::Edit);
    case MultiSizeImage::Delete:
        return PictureIcon(Picture::Delete);
    case MultiSizeImage::Ok:
        return PictureIcon(Picture::Ok);
    // Exit has the same value, 6, so it arrives here too; a separate case for it would be a
    // duplicate and not compile.
    case MultiSizeImage::Cancel:
        return PictureIcon(Picture::Cancel);
    case MultiSizeImage::Refresh:
        return PictureIcon(Picture::Refresh);
    case MultiSizeImage::Reloads:
        return PictureIcon(Picture::Reloads);
    case MultiSizeImage::Key:
        return PictureIcon(Picture::Key);
    }
    // Reached for a number cast to the enum that names no picture, such as 1 or 7; the icon is
    // then null.
    return {};
}

QIcon TResources::il_SortIcons(int index) const {
    switch (index) {
    case 0:
        return PictureIcon(Picture::SortAscending);
    case 1:
        return PictureIcon(Picture::SortDescending);
    // Any index but 0 and 1 gives a null icon.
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

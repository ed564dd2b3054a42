/*
 * Maps each item kind to an icon and keeps it for reuse. Folders and regular files take the
 * file-icon provider's generic icons, and the other listed kinds a named theme icon with a style
 * standard icon as fallback. iconFor builds each kind's icon at most once and then returns the
 * stored copy.
 */
#include "runner/ComparisonItemIcons.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QHash>
#include <QStyle>

namespace runner {

namespace {

QIcon themed(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name),
                            QApplication::style()->standardIcon(fallback));
}

QIcon makeIcon(services::ItemType type) {
    using services::ItemType;
    QFileIconProvider provider;
    switch (type) {
        case ItemType::Directory:
            return provider.icon(QAbstractFileIconProvider::Folder);
        case ItemType::Regular:
            return provider.icon(QAbstractFileIconProvider::File);
        case ItemType::SymbolicLink:
            return themed("inode-symlink", QStyle::SP_FileLinkIcon);
        case ItemType::CharacterSpecial:
            return themed("inode-chardevice", QStyle::SP_DriveHDIcon);
        case ItemType::BlockSpecial:
            return themed("inode-blockdevice", QStyle::SP_DriveHDIcon);
        case ItemType::Socket:
            return themed("inode-socket", QStyle::SP_FileIcon);
        case ItemType::Fifo:
            return themed("inode-fifo", QStyle::SP_FileIcon);
        case ItemType::Unknown:
            break;
    }
    // Unknown, and any value outside the listed kinds, reaches this line and gets the style's
    // plain file icon.
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

}  // namespace

QIcon ComparisonItemIcons::iconFor(services::ItemType type) {
    // Looked up once per kind: the theme search reads the disk.
    static QHash<int, QIcon> icons;
    auto found = icons.constFind(static_cast<int>(type));
    if (found != icons.constEnd()) {
        return *found;
    }
    QIcon icon = makeIcon(type);
    icons.insert(static_cast<int>(type), icon);
    return icon;
}

}  // namespace runner

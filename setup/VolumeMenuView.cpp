/*
 * Fills combo boxes with volume menu entries for the wizard pages. Each item gets a composed
 * image, a label with its translated suffixes, its tag under kTagRole and, when the entry is
 * disabled, a cleared enabled flag. Reads of the selection go back through that same tag role.
 * Icons come from the desktop theme, with the style's standard pixmaps used when the theme has
 * none.
 */
#include "setup/VolumeMenuView.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>

#include "setup/Ostrel_4AppDelegate.h"

namespace setup {

namespace {

QIcon themedOrStandard(const char* themeName, QStyle::StandardPixmap fallback) {
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeName));
    // A theme without the named icon yields a null icon, and the style's pixmap is used instead.
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}

QIcon menuImage(const VolumeMenuEntry& entry) {
    QPixmap image(30, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The 16×16 icon sits at x 10–25 in the 30×16 image, leaving 10 px clear on the left.
    const QRect square(10, 0, 16, 16);
    VolumeMenuView::volumeIcon(entry.network, false).paint(&painter, square);
    // In menus, the badge is painted over the whole icon square, not in a corner as in volumeIcon.
    if (entry.caution) {
        themedOrStandard("dialog-warning", QStyle::SP_MessageBoxWarning).paint(&painter, square);
    }
    painter.end();
    return QIcon(image);
}

}  // namespace

QString VolumeMenuView::label(const VolumeMenuEntry& entry) {
    QString text = QString::fromStdString(entry.name);
    // Suffixes are appended in order with no separator, each one passed through the translation
    // lookup.
    for (const std::string& key : entry.suffixKeys) {
        text += Ostrel_4AppDelegate::localized(key);
    }
    return text;
}

QIcon VolumeMenuView::volumeIcon(bool network, bool caution) {
    QIcon base = network ? themedOrStandard("folder-remote", QStyle::SP_DriveNetIcon)
                         : themedOrStandard("drive-harddisk", QStyle::SP_DriveHDIcon);
    if (!caution) {
        return base;
    }
    QPixmap image(32, 32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    base.paint(&painter, image.rect());
    // The badge covers the lower-right 18×18 of the 32×32 image, from x and y 14 to 31.
    themedOrStandard("dialog-warning", QStyle::SP_MessageBoxWarning)
        .paint(&painter, QRect(14, 14, 18, 18));
    painter.end();
    return QIcon(image);
}

void VolumeMenuView::fill(QComboBox* menu, const std::vector<VolumeMenuEntry>& entries,
                          int selectedTag) {
    // The blocker lasts for the whole fill, including the final selection, so the page sees no
    // index changes.
    const QSignalBlocker quiet(menu);
    menu->clear();
    menu->setIconSize(QSize(30, 16));
    // The standard combo box model is a QStandardItemModel. With any other model, disabled entries
    // stay selectable.
    auto* model = qobject_cast<QStandardItemModel*>(menu->model());
    for (const VolumeMenuEntry& entry : entries) {
        menu->addItem(menuImage(entry), label(entry));
        const int index = menu->count() - 1;
        menu->setItemData(index, entry.tag, kTagRole);
        menu->setItemData(index, label(entry), Qt::AccessibleTextRole);
        if (model != nullptr && !entry.enabled) {
            model->item(index)->setFlags(model->item(index)->flags() & ~Qt::ItemIsEnabled);
        }
    }
    // When no item carries the tag, findData returns -1 and nothing is selected.
    selectTag(menu, selectedTag);
}

void VolumeMenuView::selectTag(QComboBox* menu, int tag) {
    const QSignalBlocker quiet(menu);
    menu->setCurrentIndex(menu->findData(tag, kTagRole));
}

int VolumeMenuView::selectedTag(const QComboBox* menu) {
    // Without this check, toInt on missing data would report tag 0.
    if (menu->currentIndex() < 0) {
        return -1;
    }
    return menu->currentData(kTagRole).toInt();
}

bool VolumeMenuView::isEnabled(const QComboBox* menu, int index) {
    const auto* model = qobject_cast<const QStandardItemModel*>(menu->model());
    // An index out of range, or a model that is not a QStandardItemModel, counts as disabled.
    if (model == nullptr || index < 0 || index >= model->rowCount()) {
        return false;
    }
    return (model->item(index)->flags() & Qt::ItemIsEnabled) != 0;
}

void VolumeMenuView::showIcon(QLabel* well, const VolumeMenuEntry* entry) {
    if (entry == nullptr) {
        well->clear();
        return;
    }
    well->setPixmap(volumeIcon(entry->network, entry->caution).pixmap(32, 32));
}

}  // namespace setup

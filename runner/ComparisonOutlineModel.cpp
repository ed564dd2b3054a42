/*
 * Presents a finished comparison tree as a three-column Qt item model: each index carries its
 * node's pointer, and a node's rows are its child list in order. As index() hands out children it
 * records each one's parent, row and depth, so parent() and the destination column's indentation
 * come from that record instead of a search through siblings. A node never handed out is placed
 * once by walking its parent link, then recorded. The two side columns show a node's name, path
 * and kind icon only on the sides its display mode marks. The third shows a strip image cached by
 * mode, differences and enabled state. reload swaps the tree and drops the pointer-keyed records.
 */
#include "runner/ComparisonOutlineModel.h"

#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <iostream>

#include "runner/ComparisonBandImage.h"
#include "runner/ComparisonItemIcons.h"
#include "runner/Ostrel_ActionAppDelegate.h"

namespace runner {

namespace {

// Icons are two pixels shorter than a row and drawn at y = 1, leaving one pixel above and below:
// 16 by 16 in the 18-pixel rows.
constexpr int kIconSide = ComparisonOutlineModel::kRowHeight - 2;

// The display mode is a bit set; an item is on the source when it is source-only or on both sides,
// and likewise for the destination below.
bool onSource(std::uint16_t mode) {
    return (mode & (compare::ZRTreeItemsComparable::kSourceOnly |
                    compare::ZRTreeItemsComparable::kBoth)) != 0;
}

bool onDestination(std::uint16_t mode) {
    return (mode & (compare::ZRTreeItemsComparable::kDestinationOnly |
                    compare::ZRTreeItemsComparable::kBoth)) != 0;
}

QString nameOf(const compare::ZRTreeItemsComparable& node) {
    // Names are bytes; shown the way the file system's names are decoded everywhere else.
    return QFile::decodeName(QByteArray::fromStdString(
        compare::ZRTreeItemsComparable::lastPathComponent(node.relativePath())));
}

// The destination column has no indentation of its own: its icon is drawn where the level
// would put it, so that the column reads as a hierarchy as the first one does.
QPixmap indentedIcon(const QIcon& icon, int depth) {
    // At depth 2 the offset is 40, so a 58 by 18 transparent image holds the 16-pixel icon at x =
    // 40, y = 1.
    int offset = ComparisonOutlineModel::kIndentation * depth;
    QPixmap image(kIconSide + offset + 2, ComparisonOutlineModel::kRowHeight);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawPixmap(offset, 1, icon.pixmap(kIconSide, kIconSide));
    return image;
}

}  // namespace

ComparisonOutlineModel::ComparisonOutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

// These strings name the columns for columnNamed and the header's identifier role; any other
// column number gives an empty string.
QString ComparisonOutlineModel::columnIdentifier(int column) {
    switch (column) {
        case kSourceColumn:
            return QStringLiteral("col1");
        case kDestinationColumn:
            return QStringLiteral("col2");
        case kDifferencesColumn:
            return QStringLiteral("colDiffs");
        default:
            return {};
    }
}

// Searches the three columns in order and returns -1 for any identifier columnIdentifier never
// produces.
int ComparisonOutlineModel::columnNamed(const QString& identifier) {
    for (int column = kSourceColumn; column <= kDifferencesColumn; ++column) {
        if (columnIdentifier(column) == identifier) {
            return column;
        }
    }
    return -1;
}

// Old indexes point into the replaced tree, so the records keyed by node pointer are emptied; a
// new node at a reused address would otherwise inherit a stale placement. The strip cache is keyed
// by values and survives.
void ComparisonOutlineModel::reload(const Node& root, bool canDisplay) {
    beginResetModel();
    _root = root;
    _canDisplay = canDisplay;
    _placements.clear();
    _reported.clear();
    endResetModel();
}

void ComparisonOutlineModel::setColumnTitles(const QString& source, const QString& destination,
                                             const QString& differences) {
    _sourceTitle = source;
    _destinationTitle = destination;
    _differencesTitle = differences;
    // All three sections are announced, since the differences column's accessible title changes
    // too.
    emit headerDataChanged(Qt::Horizontal, kSourceColumn, kDifferencesColumn);
}

compare::ZRTreeItemsComparable* ComparisonOutlineModel::nodeAt(const QModelIndex& index) const {
    // Refusing another model's indexes keeps a foreign internal pointer from being cast to a node.
    if (!index.isValid() || index.model() != this) {
        return nullptr;
    }
    return static_cast<Item*>(index.internalPointer());
}

bool ComparisonOutlineModel::isExpandable(const Item& node) {
    // A node still marked as examining shows no children, even when its own test would expand it.
    return (node.displayMode() & Item::kExamining) == 0 && node.isExpandable();
}

const ComparisonOutlineModel::Item* ComparisonOutlineModel::parentItem(
    const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return _root.get();
    }
    return nodeAt(parent);
}

int ComparisonOutlineModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children; while display is off or there is no root, no level has rows.
    if (!_canDisplay || !_root || (parent.isValid() && parent.column() != 0)) {
        return 0;
    }
    const Item* item = parentItem(parent);
    // Top-level children are listed unconditionally; below that, a node's children count only once
    // it is expandable.
    if (!item || (parent.isValid() && !isExpandable(*item))) {
        return 0;
    }
    // Counts above INT32_MAX are capped because Qt rows are int.
    return static_cast<int>(std::min<std::size_t>(item->childList().size(), INT32_MAX));
}

int ComparisonOutlineModel::columnCount(const QModelIndex&) const {
    return 3;
}

bool ComparisonOutlineModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QModelIndex ComparisonOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    // Checking against rowCount means no index is made for a hidden child, and it guarantees item
    // is non-null below.
    if (row < 0 || column < 0 || column >= 3 || row >= rowCount(parent)) {
        return {};
    }
    const Item* item = parentItem(parent);
    const Item* child = item->childList()[static_cast<std::size_t>(row)].get();
    // Depth is 0 for top-level rows and one more than the parent's recorded depth below; the
    // child's placement is written on every call.
    int depth = parent.isValid() ? placementOf(item).depth + 1 : 0;
    _placements[child] = Placement{item, row, depth};
    // The index holds the node pointer without owning it; the tree in _root keeps the node alive
    // until the next reload.
    return createIndex(row, column, const_cast<Item*>(child));
}

ComparisonOutlineModel::Placement ComparisonOutlineModel::placementOf(const Item* node) const {
    auto found = _placements.find(node);
    if (found != _placements.end()) {
        return found->second;
    }
    // A node never handed out through index(): find it from its own parent link.
    Placement placement;
    auto parent = node->parent();
    // A node without a parent link is taken as a child of the invisible root.
    placement.parent = parent ? parent.get() : _root.get();
    if (placement.parent) {
        const auto& siblings = placement.parent->childList();
        auto at = std::find_if(siblings.begin(), siblings.end(),
                               [node](const Node& sibling) { return sibling.get() == node; });
        // A node missing from its parent's children gets the child count as its row.
        placement.row = static_cast<int>(at - siblings.begin());
    }
    // Children of the root are at depth 0; deeper nodes recurse up their parents, recording each
    // one on the way.
    if (placement.parent && placement.parent != _root.get()) {
        placement.depth = placementOf(placement.parent).depth + 1;
    }
    _placements[node] = placement;
    return placement;
}

QModelIndex ComparisonOutlineModel::parent(const QModelIndex& child) const {
    const Item* node = nodeAt(child);
    if (!node) {
        return {};
    }
    const Item* parent = placementOf(node).parent;
    // Top-level rows report the invalid index as their parent, as Qt models must.
    if (!parent || parent == _root.get()) {
        return {};
    }
    // The parent's index uses column 0, the only column with children.
    return createIndex(placementOf(parent).row, 0, const_cast<Item*>(parent));
}

Qt::ItemFlags ComparisonOutlineModel::flags(const QModelIndex& index) const {
    if (!nodeAt(index)) {
        return Qt::NoItemFlags;
    }
    // Every cell stays selectable: a row is chosen wherever it is clicked. A strip that says
    // nothing is drawn dimmed instead.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant ComparisonOutlineModel::sideData(const Item& node, bool source, int role,
                                          int depth) const {
    std::uint16_t mode = node.displayMode();
    // A side the node is not on answers nothing for any role, leaving that cell empty.
    if (!(source ? onSource(mode) : onDestination(mode))) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return nameOf(node);
        case Qt::ToolTipRole:
            return QFile::decodeName(QByteArray::fromStdString(node.relativePath()));
        case Qt::DecorationRole: {
            QIcon icon = ComparisonItemIcons::iconFor(node.itemType());
            if (source) {
                return icon;
            }
            return indentedIcon(icon, depth);
        }
        default:
            return {};
    }
}

QVariant ComparisonOutlineModel::differencesData(const Item& node, int role) const {
    if (role != Qt::DecorationRole) {
        return {};
    }
    std::uint16_t mode = node.displayMode();
    bool enabled = ComparisonBandImage::isEnabled(mode, node.differences(), node.isExpandable());
    // Few strips differ: the view asks for each visible one at every repaint.
    quint64 key = (quint64{mode} << 32) | (quint64{node.differences()} << 1) | (enabled ? 1 : 0);
    auto found = _strips.constFind(key);
    if (found != _strips.constEnd()) {
        return *found;
    }
    QImage strip = ComparisonBandImage::imageFor(mode, node.differences(), enabled,
                                                 Ostrel_ActionAppDelegate::localized("Analysing"));
    _strips.insert(key, strip);
    return strip;
}

QVariant ComparisonOutlineModel::data(const QModelIndex& index, int role) const {
    const Item* node = nodeAt(index);
    if (!node) {
        return {};
    }
    if (role == RelativePathRole) {
        // Answered for any column and before the side checks, as raw bytes without decoding.
        return QByteArray::fromStdString(node->relativePath());
    }
    std::uint16_t mode = node->displayMode();
    // A node on neither side is logged once per node pointer, limited by the set insert's result;
    // its side cells still come back empty below.
    if (!onSource(mode) && !onDestination(mode) && _reported.insert(node).second) {
        std::cerr << "Cant display " << node->relativePath() << std::endl;
    }
    switch (index.column()) {
        case kSourceColumn:
            return sideData(*node, true, role, 0);
        case kDestinationColumn:
            // The destination icon's depth comes from the recorded placement, set by index() for
            // rows the view has asked for.
            return sideData(*node, false, role, placementOf(node).depth);
        case kDifferencesColumn:
            return differencesData(*node, role);
        default:
            return {};
    }
}

QVariant ComparisonOutlineModel::headerData(int section, Qt::Orientation orientation,
                                            int role) const {
    // Vertical headers have no data; the differences column shows an empty title, yet any section
    // other than the two sides announces _differencesTitle to assistive tools.
    if (orientation != Qt::Horizontal) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            if (section == kSourceColumn) {
                return _sourceTitle;
            }
            if (section == kDestinationColumn) {
                return _destinationTitle;
            }
            return QString();
        case ColumnIdentifierRole:
            return columnIdentifier(section);
        case Qt::AccessibleTextRole:
            // A screen reader says what the person sees, not the columns' identifiers.
            if (section == kSourceColumn) {
                return _sourceTitle;
            }
            if (section == kDestinationColumn) {
                return _destinationTitle;
            }
            return _differencesTitle;
        default:
            return {};
    }
}

}  // namespace runner

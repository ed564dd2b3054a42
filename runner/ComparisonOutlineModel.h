#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QImage>
#include <QString>
#include <unordered_map>
#include <unordered_set>

#include "compare/ZRTreeItemsComparable.h"

namespace runner {

// The comparison outline's rows: the children of a comparison tree's root, three columns
// ("col1" the item on the source, "col2" the item on the destination, "colDiffs" the strip of
// ComparisonBandImage). The model shows a tree that nobody changes any more (the display's own
// copy); a new tree comes in through reload. Main thread only.
class ComparisonOutlineModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    using Node = compare::ZRTreeItemsComparable::Node;

    enum Column { kSourceColumn = 0, kDestinationColumn = 1, kDifferencesColumn = 2 };
    // Row height the icons are drawn for; the view sets its rows to it.
    static constexpr int kRowHeight = 18;
    // Indentation of a level, in the view and in the destination column's own drawing.
    static constexpr int kIndentation = 20;

    // Header data: the column's identifier ("col1", "col2", "colDiffs").
    static constexpr int ColumnIdentifierRole = Qt::UserRole;
    // Item data: the node's relative path as its bytes (QByteArray).
    static constexpr int RelativePathRole = Qt::UserRole + 1;

    explicit ComparisonOutlineModel(QObject* parent = nullptr);

    static QString columnIdentifier(int column);
    // The column with this identifier, or -1.
    static int columnNamed(const QString& identifier);

    // Shows `root`'s children, or no row at all while `canDisplay` is false or without a root.
    // Every index handed out before is invalid afterwards.
    void reload(const Node& root, bool canDisplay);
    bool canDisplay() const { return _canDisplay; }
    const Node& root() const { return _root; }
    // The headers of the first two columns (the compared volumes' names), and the name the
    // differences column is announced by to assistive tools (it shows no header text).
    void setColumnTitles(const QString& source, const QString& destination,
                         const QString& differences);

    // The node of a row; nullptr for the invisible root.
    compare::ZRTreeItemsComparable* nodeAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    using Item = compare::ZRTreeItemsComparable;
    // Where a node sits. Recorded as rows are handed out, so that finding a row's parent
    // never scans a folder's children (a folder only on one side can hold millions).
    struct Placement {
        const Item* parent = nullptr;
        int row = 0;
        int depth = 0;
    };

    // Expandable in the outline: a folder-like item whose content is no longer examined.
    static bool isExpandable(const Item& node);
    const Item* parentItem(const QModelIndex& parent) const;
    Placement placementOf(const Item* node) const;
    QVariant sideData(const Item& node, bool source, int role, int depth) const;
    QVariant differencesData(const Item& node, int role) const;

    Node _root;
    bool _canDisplay = true;
    QString _sourceTitle;
    QString _destinationTitle;
    QString _differencesTitle;
    mutable std::unordered_map<const Item*, Placement> _placements;
    // Nodes already reported as having no side, so that each is logged once.
    mutable std::unordered_set<const Item*> _reported;
    // Strips made, by display mode, differences and enabled state.
    mutable QHash<quint64, QImage> _strips;
};

}  // namespace runner

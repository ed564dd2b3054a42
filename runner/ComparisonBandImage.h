#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>

namespace runner {

// The strip of the comparison outline's third column that sums up one node: a coloured band
// that says where the item is, and one badge per kind of difference.
//
// Band: blue for an item on both sides, orange for a source-only item, grey for a
// destination-only item, red whatever the side when the item's type differs. Badges, left to
// right: access list (in place of owner and group), owner, group, dates (the hard-link badge
// shares their place), permissions, inode flags, size. Extended attributes have no badge.
// The inode-flags badge is ours: it sits right after the permissions badge, 10 pixels wide,
// and the size badge moved to the right end of the strip to make room for it.
class ComparisonBandImage {
  public:
    ComparisonBandImage() = delete;

    static constexpr int kWidth = 121;
    static constexpr int kHeight = 18;

    // The parts of the strip; their places are the badgeRect values.
    enum class Badge { Acl, Owner, Group, Dates, Permissions, Links, Flags, Size };

    // The strip of a node with this display mode and these difference flags. A node being
    // examined shows `analysingText` centred on its band and no badge. A strip that is not
    // enabled (see isEnabled) is drawn at half opacity. Main thread only (it draws text).
    static QImage imageFor(std::uint16_t displayMode, std::uint16_t differences,
                           bool enabled = true, const QString& analysingText = QString());

    // Whether the strip says anything: differences, an item on one side only, or a folder on
    // both sides (whose content holds the differences).
    static bool isEnabled(std::uint16_t displayMode, std::uint16_t differences, bool expandable);

    // The colour at the bottom of the band; the band lightens to its highlight at the top.
    static QColor bandColor(std::uint16_t displayMode, std::uint16_t differences);
    // The colour half-way to white, where the band ends at the top.
    static QColor highlight(const QColor& color);

    static QRect badgeRect(Badge badge);
};

}  // namespace runner

/*
 * Draws the 121 by 18 strip for one comparison row. It paints a vertical gradient in the colour
 * from bandColor, then either the analysing text or one SVG badge for each difference flag that is
 * set. Each badge is rendered into its fixed badgeRect. The renderers are built lazily and cached
 * by badge for the rest of the process.
 */
#include "runner/ComparisonBandImage.h"

#include <QFont>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>
#include <memory>

#include "compare/ItemDifferences.h"
#include "compare/ZRTreeItemsComparable.h"

namespace runner {

namespace {

using compare::ItemDifferences;
using Node = compare::ZRTreeItemsComparable;

// Each badge starts one pixel below the top and is 16 pixels high, inside the 18-pixel strip.
constexpr int kBadgeTop = 1;
constexpr int kBadgeHeight = 16;

const QColor kBoth = QColor::fromRgbF(0.63f, 0.78f, 1.0f);
const QColor kSourceOnly = QColor::fromRgbF(1.0f, 0.76f, 0.12f);
const QColor kDestinationOnly = QColor::fromRgbF(0.76f, 0.76f, 0.76f);
const QColor kTypeChanged = QColor::fromRgbF(1.0f, 0.0f, 0.0f);

QString resourceOf(ComparisonBandImage::Badge badge) {
    using Badge = ComparisonBandImage::Badge;
    switch (badge) {
        case Badge::Acl:
            return QStringLiteral(":/comparison/ACL16.svg");
        case Badge::Owner:
            return QStringLiteral(":/comparison/Owner16.svg");
        case Badge::Group:
            return QStringLiteral(":/comparison/Group16.svg");
        case Badge::Dates:
            return QStringLiteral(":/comparison/Clock16.svg");
        case Badge::Permissions:
            return QStringLiteral(":/comparison/Lock16.svg");
        case Badge::Links:
            return QStringLiteral(":/comparison/AliasBadge16.svg");
        case Badge::Flags:
            return QStringLiteral(":/comparison/Flags16.svg");
        case Badge::Size:
            return QStringLiteral(":/comparison/Differences16.svg");
    }
    return {};
}

// Parsed once: the outline draws a strip per visible row at every repaint.
QSvgRenderer& rendererOf(ComparisonBandImage::Badge badge) {
    // Keyed by the enumerator's integer value; operator[] inserts an empty pointer on the first
    // request for a badge, and the check below fills it.
    static QHash<int, std::shared_ptr<QSvgRenderer>> renderers;
    auto& renderer = renderers[static_cast<int>(badge)];
    if (!renderer) {
        renderer = std::make_shared<QSvgRenderer>(resourceOf(badge));
    }
    return *renderer;
}

void drawBadge(QPainter& painter, ComparisonBandImage::Badge badge) {
    // The SVG is scaled to fill the badge's rectangle, whatever the image's own size.
    rendererOf(badge).render(&painter, QRectF(ComparisonBandImage::badgeRect(badge)));
}

}  // namespace

QRect ComparisonBandImage::badgeRect(Badge badge) {
    switch (badge) {
        // The access-list rectangle spans x 7 to 46, covering the owner badge (7 to 23) and most
        // of the group badge (30 to 53), so imageFor draws it in their place.
        case Badge::Acl:
            return {7, kBadgeTop, 39, kBadgeHeight};
        case Badge::Owner:
            return {7, kBadgeTop, 16, kBadgeHeight};
        case Badge::Group:
            return {30, kBadgeTop, 23, kBadgeHeight};
        case Badge::Dates:
        // Dates and hard links share one place; when both flags are set, the links badge is drawn
        // after the dates badge and so lies over it.
        case Badge::Links:
            return {60, kBadgeTop, 16, kBadgeHeight};
        case Badge::Permissions:
            return {83, kBadgeTop, 11, kBadgeHeight};
        case Badge::Flags:
            return {95, kBadgeTop, 10, kBadgeHeight};
        case Badge::Size:
            return {105, kBadgeTop, 16, kBadgeHeight};
    }
    return {};
}

// Averages each channel with 1: the both-sides blue (0.63, 0.78, 1.0) gives (0.815, 0.89, 1.0).
QColor ComparisonBandImage::highlight(const QColor& color) {
    return QColor::fromRgbF((color.redF() + 1) / 2, (color.greenF() + 1) / 2,
                            (color.blueF() + 1) / 2);
}

QColor ComparisonBandImage::bandColor(std::uint16_t displayMode, std::uint16_t differences) {
    // A type change wins over the side, so a source-only item whose type differs is still red.
    if (differences & ItemDifferences::kType) {
        return kTypeChanged;
    }
    if (displayMode & Node::kSourceOnly) {
        return kSourceOnly;
    }
    if (displayMode & Node::kDestinationOnly) {
        return kDestinationOnly;
    }
    return kBoth;
}

bool ComparisonBandImage::isEnabled(std::uint16_t displayMode, std::uint16_t differences,
                                    bool expandable) {
    // Example: an item on both sides with no differences that cannot be expanded is disabled; any
    // difference flag or a missing side enables it.
    bool onBoth = (displayMode & Node::kBoth) != 0;
    return differences != 0 || !onBoth || expandable;
}

QImage ComparisonBandImage::imageFor(std::uint16_t displayMode, std::uint16_t differences,
                                     bool enabled, const QString& analysingText) {
    QImage band(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    band.fill(Qt::transparent);
    QPainter painter(&band);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!enabled) {
        painter.setOpacity(0.5);
    }
    QColor color = bandColor(displayMode, differences);
    // The gradient runs from the bottom edge (y = kHeight) to the top, so the base colour is at
    // the bottom and its highlight at the top.
    QLinearGradient gradient(0, kHeight, 0, 0);
    gradient.setColorAt(0, color);
    gradient.setColorAt(1, highlight(color));
    painter.fillRect(band.rect(), gradient);

    if (displayMode & Node::kExamining) {
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(band.rect(), Qt::AlignCenter, analysingText);
        // An examined node returns here, so no badge is drawn even if difference flags are already
        // set.
        return band;
    }
    // Owner and group badges are drawn only when the access-list badge, which covers their places,
    // is not.
    if (differences & ItemDifferences::kAcl) {
        drawBadge(painter, Badge::Acl);
    } else {
        if (differences & ItemDifferences::kOwner) {
            drawBadge(painter, Badge::Owner);
        }
        if (differences & ItemDifferences::kGroup) {
            drawBadge(painter, Badge::Group);
        }
    }
    if (differences & ItemDifferences::kDates) {
        drawBadge(painter, Badge::Dates);
    }
    if (differences & ItemDifferences::kPermissions) {
        drawBadge(painter, Badge::Permissions);
    }
    if (differences & ItemDifferences::kLinks) {
        drawBadge(painter, Badge::Links);
    }
    if (differences & ItemDifferences::kFlags) {
        drawBadge(painter, Badge::Flags);
    }
    // Size is checked last, at the right end of the strip.
    if (differences & ItemDifferences::kSize) {
        drawBadge(painter, Badge::Size);
    }
    return band;
}

}  // namespace runner

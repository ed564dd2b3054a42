/*
 * Tests the runner window's comparison view with Qt on the offscreen platform. A fixed tree of
 * five top-level rows, one per display case, feeds ComparisonOutlineModel directly and, through a
 * MainController, a real RunnerWindow whose controller is a ComparingController that only records
 * which relative paths the window asks details for. ComparisonBandImage strips are checked pixel
 * by pixel, ComparisonDetailsText output as the plain text and character formats of a
 * QTextDocument. The window tests check that selection requests details and drops stale answers,
 * that a live resize empties the outline and restores it, and that a newer tree keeps open folders
 * and the chosen row.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QProgressBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTranslator>
#include <QTreeView>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compare/ItemDifferences.h"
#include "compare/ZRTreeItemsComparable.h"
#include "runner/ComparisonBandImage.h"
#include "runner/ComparisonDetailsText.h"
#include "runner/ComparisonOutlineModel.h"
#include "runner/MainController.h"
#include "runner/Ostrel_ActionAppDelegate.h"
#include "runner/RunnerWindow.h"

namespace {

using compare::ItemDifferences;
using compare::ZRTreeItemsComparable;
using Node = ZRTreeItemsComparable::Node;
using runner::ComparisonBandImage;
using runner::ComparisonOutlineModel;
using services::ItemType;

// The test program's one offscreen application with the English texts (whichever test file
// asks first makes it).
QApplication& application() {
    // An application made earlier by another test file is reused, since Qt allows only one per
    // process.
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    // argc and argv are static because QApplication keeps using them for its whole lifetime.
    static int argc = 1;
    static char name[] = "runner_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform is set just before construction, which is when Qt reads it; the
    // application is never deleted, so it lasts for the rest of the test program.
    auto* app = new QApplication(argc, argv);
    auto* translator = new QTranslator(app);
    // If the translation resource does not load, no translator is installed and Qt shows the
    // untranslated source texts.
    if (translator->load(QStringLiteral(":/translations/OstrelAction_en"))) {
        app->installTranslator(translator);
    }
    return *app;
}

void processEventsFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    // The do-while makes at least one pass, so processEventsFor(0) still handles the events
    // already pending.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < milliseconds);
}

Node add(const Node& parent, const std::string& path, ItemType type, std::uint16_t mode,
         std::uint16_t differences = 0) {
    // Display mode and difference bits are set on the node before it is attached to its parent;
    // the last argument of initWithPath is passed empty.
    Node node = ZRTreeItemsComparable::initWithPath(path, parent, type, "");
    node->setDisplayMode(mode);
    node->setDifferences(differences);
    parent->addChild(node);
    return node;
}

// One node of each kind the outline shows, in this order.
Node knownTree() {
    // Top-level order matches Row: a source-only file, a destination-only folder with one child, a
    // folder on both sides with a changed child, a file whose type changed, and a folder still
    // being examined with one child found so far.
    Node root = ZRTreeItemsComparable::init();
    add(root, "/onlySource.txt", ItemType::Regular, ZRTreeItemsComparable::kSourceOnly);
    Node onlyDestination =
        add(root, "/onlyDestination", ItemType::Directory, ZRTreeItemsComparable::kDestinationOnly);
    add(onlyDestination, "/onlyDestination/inner", ItemType::Regular,
        ZRTreeItemsComparable::kDestinationOnly);
    Node both = add(root, "/both", ItemType::Directory, ZRTreeItemsComparable::kBoth);
    add(both, "/both/changed", ItemType::Regular, ZRTreeItemsComparable::kBoth,
        ItemDifferences::kDates | ItemDifferences::kSize);
    add(root, "/typeChange", ItemType::Regular, ZRTreeItemsComparable::kBoth,
        ItemDifferences::kType);
    Node examining = add(root, "/examining", ItemType::Directory,
                         ZRTreeItemsComparable::kBoth | ZRTreeItemsComparable::kExamining);
    add(examining, "/examining/found", ItemType::Regular, ZRTreeItemsComparable::kSourceOnly);
    return root;
}

// Indices of the five top-level rows of knownTree.
enum Row { kOnlySource, kOnlyDestination, kBoth, kTypeChange, kExamining };

QColor pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    // A tolerance of 6 per channel absorbs rounding when float colour components become 8-bit
    // values.
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The pixels where two strips differ.
std::vector<QPoint> changedPixels(const QImage& a, const QImage& b) {
    // Both images are taken to have the same size; pixels compare as raw values, alpha included.
    std::vector<QPoint> changed;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                changed.emplace_back(x, y);
            }
        }
    }
    return changed;
}

QImage strip(std::uint16_t mode, std::uint16_t differences) {
    application();
    // The third argument true gives the undimmed strip (see the false case further down), so calls
    // differ only in mode and difference bits.
    return ComparisonBandImage::imageFor(mode, differences, true, QStringLiteral("Analysing"));
}

// A comparison in progress: records the details the window asks for.
class ComparingController : public runner::ActionController {
  public:
    // Relative paths in the order the window asked for them.
    std::vector<std::string> requested;

    void launchActionFromFile(const std::string&) override {}
    void cancelButtonAction(int) override {}
    void alertCancelCopyDidEnd(bool) override {}
    void alertCancelComparisonDidEnd(bool) override {}
    // Only records the request; the tests answer themselves through showComparisonDetails.
    void requestComparisonDetails(const std::string& relativePath) override {
        requested.push_back(relativePath);
    }
    bool takeStopTimer() override { return false; }
    std::optional<std::chrono::system_clock::time_point> copyStart() const override {
        return std::nullopt;
    }
    double curProgress() const override { return 0; }
    bool userCancels() const override { return false; }
    std::optional<runner::EngineCounts> engineCounts() const override { return std::nullopt; }
    const model::OstrelAction* action() const override { return nullptr; }
    int exitStatus() const override { return 0; }
};

// A runner window showing the comparison of a known tree.
class ComparisonWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        application();
        // The delegate builds its controller through this factory and owns it; controller keeps a
        // raw pointer that is valid only while delegate lives.
        delegate = std::make_unique<runner::Ostrel_ActionAppDelegate>(
            [this](runner::RunnerDisplay&) -> std::unique_ptr<runner::ActionController> {
                auto made = std::make_unique<ComparingController>();
                controller = made.get();
                return made;
            });
        // Column titles Source and Backup, then the start of a comparison and a tree, as the
        // window would receive them during a run.
        display().showComparisonView("Source", "Backup");
        display().comparisonStarts();
        display().comparisonTree(knownTree());
        // Lets queued updates reach the view before any test body runs.
        processEventsFor(0);
    }
    void TearDown() override {
        // Quitting is the step machine's to allow; the window goes with the delegate.
        delegate.reset();
    }

    runner::MainController& display() { return *delegate->mainController(); }
    runner::RunnerWindow& window() { return *delegate->window(); }
    QTreeView& outline() { return *window().comparisonOutline; }
    QAbstractItemModel& model() { return *outline().model(); }
    QModelIndex row(int r, const QModelIndex& parent = {}) { return model().index(r, 0, parent); }
    QString details() { return window().comparisonTF->toPlainText(); }
    // ClearAndSelect with Rows replaces any selection with the whole row, as a click does.
    void select(const QModelIndex& index) {
        outline().selectionModel()->select(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    std::unique_ptr<runner::Ostrel_ActionAppDelegate> delegate;
    ComparingController* controller = nullptr;
};

runner::ComparisonDetails detailsOf(const std::string& relativePath, bool source,
                                    bool destination) {
    // Paths lie under /Volumes/Source and /Volumes/Backup, and no lines are set; each test adds
    // the lines it needs.
    runner::ComparisonDetails details;
    details.relativePath = relativePath;
    details.sourcePath = "/Volumes/Source" + relativePath;
    details.destinationPath = "/Volumes/Backup" + relativePath;
    details.sourceExists = source;
    details.destinationExists = destination;
    return details;
}

QString plainTextOf(const runner::ComparisonDetails& details) {
    application();
    QTextDocument document;
    // compareItem fills the given document; its plain text leaves out the formatting, which is
    // checked separately.
    runner::ComparisonDetailsText::compareItem(details, document);
    return document.toPlainText();
}

}  // namespace

TEST(ComparisonOutlineModel, ShowsEachSideInItsOwnColumn) {
    application();
    ComparisonOutlineModel model;
    model.reload(knownTree(), true);
    ASSERT_EQ(model.rowCount(), 5);
    ASSERT_EQ(model.columnCount(), 3);
    auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
        return model.index(row, column).data(role);
    };
    EXPECT_EQ(cell(kOnlySource, 0).toString(), "onlySource.txt");
    EXPECT_FALSE(cell(kOnlySource, 0, Qt::DecorationRole).isNull());
    // A side that lacks the item has neither text nor icon in its column.
    EXPECT_TRUE(cell(kOnlySource, 1).isNull());
    EXPECT_TRUE(cell(kOnlySource, 1, Qt::DecorationRole).isNull());

    EXPECT_TRUE(cell(kOnlyDestination, 0).isNull());
    EXPECT_TRUE(cell(kOnlyDestination, 0, Qt::DecorationRole).isNull());
    EXPECT_EQ(cell(kOnlyDestination, 1).toString(), "onlyDestination");

    EXPECT_EQ(cell(kBoth, 0).toString(), "both");
    EXPECT_EQ(cell(kBoth, 1).toString(), "both");
    // Every row, one-sided or not, gets a band image of the fixed strip size in column 2.
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(cell(r, 2, Qt::DecorationRole).value<QImage>().size(),
                  QSize(ComparisonBandImage::kWidth, ComparisonBandImage::kHeight));
    }
    // RelativePathRole gives the node's path as bytes, leading slash included.
    EXPECT_EQ(cell(kBoth, 0, ComparisonOutlineModel::RelativePathRole).toByteArray(), "/both");

    // The column identifiers col1, col2 and colDiffs belong to columns 0, 1 and 2.
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, ComparisonOutlineModel::ColumnIdentifierRole),
              "col1");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, ComparisonOutlineModel::ColumnIdentifierRole),
              "col2");
    EXPECT_EQ(ComparisonOutlineModel::columnNamed("colDiffs"), 2);
}

// A folder opens only once its content has been examined; files never do.
TEST(ComparisonOutlineModel, OpensFoldersThatAreNoLongerExamined) {
    application();
    ComparisonOutlineModel model;
    model.reload(knownTree(), true);
    // Folders on the destination only or on both sides open, while the folder still being examined
    // reports no children although its node has one.
    EXPECT_TRUE(model.hasChildren(model.index(kOnlyDestination, 0)));
    EXPECT_TRUE(model.hasChildren(model.index(kBoth, 0)));
    EXPECT_FALSE(model.hasChildren(model.index(kOnlySource, 0)));
    EXPECT_FALSE(model.hasChildren(model.index(kTypeChange, 0)));
    EXPECT_FALSE(model.hasChildren(model.index(kExamining, 0)));
    EXPECT_EQ(model.rowCount(model.index(kExamining, 0)), 0);

    QModelIndex both = model.index(kBoth, 0);
    // Children can be reached in column 1 as well; the parent of such an index is column 0 of the
    // folder row.
    QModelIndex changed = model.index(0, 1, both);
    EXPECT_EQ(changed.data().toString(), "changed");
    EXPECT_EQ(model.parent(changed), both);
    EXPECT_FALSE(model.parent(both).isValid());
    // The destination column draws its own indentation, one level deeper for a child.
    int topWidth = model.index(kBoth, 1).data(Qt::DecorationRole).value<QPixmap>().width();
    int childWidth = changed.data(Qt::DecorationRole).value<QPixmap>().width();
    EXPECT_EQ(childWidth - topWidth, ComparisonOutlineModel::kIndentation);
}

TEST(ComparisonBandImage, BandColourSaysWhereTheItemIs) {
    // Blue, orange and grey are the bands for modes 4, 1 and 2; a type difference turns the mode 4
    // band red.
    const QColor blue = QColor::fromRgbF(0.63f, 0.78f, 1.0f);
    const QColor orange = QColor::fromRgbF(1.0f, 0.76f, 0.12f);
    const QColor grey = QColor::fromRgbF(0.76f, 0.76f, 0.76f);
    const int bottom = ComparisonBandImage::kHeight - 1;
    // A spot free of badges, at the bottom (the colour) and the top (its highlight).
    auto bottomOf = [&](std::uint16_t mode, std::uint16_t d) {
        // Each call draws a fresh strip, so the colour checks do not depend on one another.
        return pixel(strip(mode, d), 3, bottom);
    };
    auto topOf = [&](std::uint16_t mode, std::uint16_t d) { return pixel(strip(mode, d), 3, 0); };

    EXPECT_TRUE(near(bottomOf(4, ItemDifferences::kExtendedAttributes), blue));
    EXPECT_TRUE(
        near(topOf(4, ItemDifferences::kExtendedAttributes), ComparisonBandImage::highlight(blue)));
    EXPECT_TRUE(near(bottomOf(1, 0), orange));
    EXPECT_TRUE(near(topOf(1, 0), ComparisonBandImage::highlight(orange)));
    EXPECT_TRUE(near(bottomOf(2, 0), grey));
    EXPECT_TRUE(near(bottomOf(4, ItemDifferences::kType), QColor(255, 0, 0)));
    // For red, each channel is moved halfway toward 255: 0 becomes 127.5, rounded to 128, and 255
    // stays.
    EXPECT_TRUE(near(topOf(4, ItemDifferences::kType), QColor(255, 128, 128)));

    // Extended attributes alone have no badge: the plain blue band.
    EXPECT_EQ(strip(4, ItemDifferences::kExtendedAttributes), strip(4, 0));
}

// Each badge changes the strip only within its own place, and the places of the badges that
// can be shown together do not overlap.
TEST(ComparisonBandImage, EachBadgeIsDrawnInItsPlace) {
    using Badge = ComparisonBandImage::Badge;
    // Each difference bit paired with the badge that shows it.
    const std::vector<std::pair<std::uint16_t, Badge>> badges = {
        {ItemDifferences::kAcl, Badge::Acl},
        {ItemDifferences::kOwner, Badge::Owner},
        {ItemDifferences::kGroup, Badge::Group},
        {ItemDifferences::kDates, Badge::Dates},
        {ItemDifferences::kPermissions, Badge::Permissions},
        {ItemDifferences::kLinks, Badge::Links},
        {ItemDifferences::kFlags, Badge::Flags},
        {ItemDifferences::kSize, Badge::Size}};
    QImage plain = strip(4, 0);
    for (const auto& [flag, badge] : badges) {
        QRect place = ComparisonBandImage::badgeRect(badge);
        std::vector<QPoint> changed = changedPixels(plain, strip(4, flag));
        // More than 20 changed pixels shows that the badge is really drawn, not just touched by a
        // stray pixel.
        EXPECT_GT(changed.size(), 20u) << "flag " << flag;
        for (const QPoint& point : changed) {
            // ASSERT ends the test at the first pixel outside the place, rather than reporting
            // every one of them.
            ASSERT_TRUE(place.contains(point)) << "flag " << flag << " at " << point.x();
        }
    }
    // right() is the last column inside a QRect, so a left edge at right() + 2 leaves one empty
    // column between the Permissions and Flags badges.
    EXPECT_EQ(ComparisonBandImage::badgeRect(Badge::Flags).left(),
              ComparisonBandImage::badgeRect(Badge::Permissions).right() + 2);
    // Only these five badges must keep apart; Owner and Group share the access list badge's place,
    // as the last check shows.
    for (Badge a : {Badge::Acl, Badge::Dates, Badge::Permissions, Badge::Flags, Badge::Size}) {
        for (Badge b : {Badge::Acl, Badge::Dates, Badge::Permissions, Badge::Flags, Badge::Size}) {
            if (a != b) {
                EXPECT_FALSE(ComparisonBandImage::badgeRect(a).intersects(
                    ComparisonBandImage::badgeRect(b)));
            }
        }
        // Each of these badges also lies wholly within the kWidth by kHeight strip.
        EXPECT_TRUE(QRect(0, 0, ComparisonBandImage::kWidth, ComparisonBandImage::kHeight)
                        .contains(ComparisonBandImage::badgeRect(a)));
    }
    // The access list badge stands for owner and group too.
    std::uint16_t all = ItemDifferences::kAcl | ItemDifferences::kOwner | ItemDifferences::kGroup;
    EXPECT_EQ(strip(4, all), strip(4, ItemDifferences::kAcl));
}

TEST(ComparisonBandImage, FolderBeingExaminedShowsOnlyTheAnalysingText) {
    // kBoth plus kExamining marks a folder being examined; its owner and size bits must not
    // produce badges.
    std::uint16_t examining = ZRTreeItemsComparable::kBoth | ZRTreeItemsComparable::kExamining;
    QImage withText = strip(examining, ItemDifferences::kOwner | ItemDifferences::kSize);
    std::vector<QPoint> changed = changedPixels(strip(4, 0), withText);
    ASSERT_FALSE(changed.empty());
    QRect owner = ComparisonBandImage::badgeRect(ComparisonBandImage::Badge::Owner);
    QRect size = ComparisonBandImage::badgeRect(ComparisonBandImage::Badge::Size);
    for (const QPoint& point : changed) {
        EXPECT_FALSE(owner.contains(point) || size.contains(point));
    }
}

TEST(ComparisonBandImage, StripThatSaysNothingIsDimmed) {
    // With the third argument false, a mode 4 strip with no differences is dimmed, while an
    // extended-attribute difference or mode 1 keeps it enabled.
    EXPECT_FALSE(ComparisonBandImage::isEnabled(4, 0, false));
    EXPECT_TRUE(ComparisonBandImage::isEnabled(4, 0, true));
    EXPECT_TRUE(ComparisonBandImage::isEnabled(4, ItemDifferences::kExtendedAttributes, false));
    EXPECT_TRUE(ComparisonBandImage::isEnabled(1, 0, false));
    application();
    QImage dimmed = ComparisonBandImage::imageFor(4, 0, false);
    // At the same point the dimmed strip's alpha falls below 200, while the normal strip stays
    // opaque.
    EXPECT_LT(dimmed.pixelColor(3, 9).alpha(), 200);
    EXPECT_EQ(strip(4, 0).pixelColor(3, 9).alpha(), 255);
}

TEST(ComparisonDetailsText, ItemOnlyOnTheSourceListsItsAttributes) {
    auto details = detailsOf("/a/file", true, false);
    details.lines = {{"NSFileSize", "10", "?"}, {"NSFileOwnerAccountName", "ann", "?"}};
    // Both paths, a blank line, the missing-side sentence, then for each line its translated label
    // and the two values; NSFileSize reads as Size and NSFileOwnerAccountName as Owner.
    EXPECT_EQ(plainTextOf(details),
              "Source: /Volumes/Source/a/file\n"
              "Destination: /Volumes/Backup/a/file\n"
              "\n"
              "The item is missing on the destination.\n\n"
              "Size\nSource: 10\nDestination: ?\n\n"
              "Owner\nSource: ann\nDestination: ?\n\n");
}

TEST(ComparisonDetailsText, ItemOnlyOnTheDestinationSaysTheSourceLacksIt) {
    auto details = detailsOf("/gone", false, true);
    // The label key NSFileType reads as Kind, while the value Folder is shown as given.
    details.lines = {{"NSFileType", "?", "Folder"}};
    QString text = plainTextOf(details);
    EXPECT_TRUE(
        text.contains("\n\nThe item is missing on the source.\n\n"
                      "Kind\nSource: ?\nDestination: Folder\n\n"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("missing on the destination"));
}

TEST(ComparisonDetailsText, DifferingItemListsWhatDiffersWithUnderlinedLabels) {
    auto details = detailsOf("/x", true, true);
    details.lines = {
        {"NSFileModificationDate", "2026-01-01 10:00:00 +0000", "2026-01-02 10:00:00 +0000"}};
    // The attribute names form a block like any other line, and a differing access list adds a
    // closing sentence.
    details.extendedAttributes = std::make_pair(std::string("user.b\nuser.a"), std::string("?"));
    details.aclDifferent = true;
    application();
    QTextDocument document;
    runner::ComparisonDetailsText::compareItem(details, document);
    QString text = document.toPlainText();
    // Both sides exist, so no missing-item sentence appears.
    EXPECT_EQ(text,
              "Source: /Volumes/Source/x\nDestination: /Volumes/Backup/x\n\n"
              "Modification date\nSource: 2026-01-01 10:00:00 +0000\n"
              "Destination: 2026-01-02 10:00:00 +0000\n\n"
              "Extended attributes\nSource: user.b\nuser.a\nDestination: ?\n\n"
              "Only one of the two items has an access control list.");

    // The format at a position is that of the character before it.
    auto underlinedAt = [&](qsizetype position) {
        QTextCursor cursor(&document);
        // Moving one past the position makes the cursor report the format of the character at the
        // position itself.
        cursor.setPosition(static_cast<int>(position) + 1);
        return cursor.charFormat().fontUnderline();
    };
    EXPECT_TRUE(underlinedAt(0));                                 // "Source" of the path line
    EXPECT_FALSE(underlinedAt(text.indexOf(':')));                // its colon
    EXPECT_FALSE(underlinedAt(text.indexOf("/Volumes/Source")));  // the path
    qsizetype heading = text.indexOf("Modification date");
    EXPECT_TRUE(underlinedAt(heading));
    qsizetype valueLabel = text.indexOf("Source: 2026");
    EXPECT_TRUE(underlinedAt(valueLabel + 6));   // "Source:" keeps its colon
    EXPECT_FALSE(underlinedAt(valueLabel + 7));  // the space before the value
    EXPECT_FALSE(underlinedAt(text.indexOf("2026-01-01")));

    QTextCursor start(&document);
    start.setPosition(1);
    // The text starts in 12-point Courier.
    EXPECT_EQ(start.charFormat().font().pointSize(), 12);
    EXPECT_EQ(start.charFormat().font().family(), "Courier");
}

TEST_F(ComparisonWindow, ShowsTheTreeWithNamedColumns) {
    ASSERT_EQ(model().rowCount(), 5);
    // Header titles are the two names given to showComparisonView.
    EXPECT_EQ(model().headerData(0, Qt::Horizontal).toString(), "Source");
    EXPECT_EQ(model().headerData(1, Qt::Horizontal).toString(), "Backup");
    // Assistive tools hear the titles a person sees, and a name for the band column.
    EXPECT_EQ(model().headerData(0, Qt::Horizontal, Qt::AccessibleTextRole).toString(), "Source");
    EXPECT_EQ(model().headerData(1, Qt::Horizontal, Qt::AccessibleTextRole).toString(), "Backup");
    EXPECT_EQ(model().headerData(2, Qt::Horizontal, Qt::AccessibleTextRole).toString(),
              "Differences");
    EXPECT_EQ(outline().accessibleName(), "comparisonOutline");
    EXPECT_EQ(window().comparisonTF->accessibleName(), "comparisonTF");
    // The band column is at least as wide as the strip, so the strip is not clipped.
    EXPECT_GE(outline().header()->sectionSize(2), ComparisonBandImage::kWidth);
    // With nothing selected, the details pane shows the hint.
    EXPECT_EQ(details(), "Select an item to see how the two copies differ.");

    // After comparisonEnds the progress bar and wheel are hidden, but the tree stays.
    display().comparisonEnds();
    processEventsFor(0);
    EXPECT_TRUE(window().comparisonPB->isHidden());
    EXPECT_TRUE(window().comparisonWheel->isHidden());
    EXPECT_EQ(model().rowCount(), 5);
}

TEST_F(ComparisonWindow, SelectionAsksForDetailsAndShowsOnlyTheirAnswer) {
    // Selecting a row requests its details at once by relative path and empties the pane until the
    // answer comes.
    select(row(kOnlyDestination));
    ASSERT_EQ(controller->requested, std::vector<std::string>{"/onlyDestination"});
    EXPECT_EQ(details(), "");

    // An answer for a row no longer chosen is dropped.
    display().showComparisonDetails(detailsOf("/onlySource.txt", true, false));
    processEventsFor(0);
    EXPECT_EQ(details(), "");

    auto answer = detailsOf("/onlyDestination", false, true);
    answer.lines = {{"NSFileType", "?", "Folder"}};
    display().showComparisonDetails(answer);
    processEventsFor(0);
    EXPECT_TRUE(details().contains("The item is missing on the source."))
        << details().toStdString();

    // Clearing the selection brings the hint back.
    outline().selectionModel()->clearSelection();
    EXPECT_EQ(details(), "Select an item to see how the two copies differ.");
}

TEST_F(ComparisonWindow, OutlineIsEmptyDuringAResizeAndComesBackAsItWas) {
    // Shown and given more than the settle time, so the window starts outside any live resize.
    window().show();
    processEventsFor(runner::RunnerWindow::kLiveResizeSettleMs + 100);
    outline().expand(row(kBoth));
    select(row(0, row(kBoth)));
    ASSERT_EQ(controller->requested.size(), 1u);

    // The first resize empties the model while the window is in a live resize.
    window().resize(window().width() + 40, window().height() + 30);
    processEventsFor(0);
    EXPECT_TRUE(window().inLiveResize());
    EXPECT_EQ(model().rowCount(), 0);
    // Half the settle time after a second resize, the model is still empty.
    window().resize(window().width() + 40, window().height() + 30);
    processEventsFor(runner::RunnerWindow::kLiveResizeSettleMs / 2);
    EXPECT_EQ(model().rowCount(), 0);

    // Once the settle time has passed, the tree returns with the folder expanded and the selected
    // row restored.
    processEventsFor(runner::RunnerWindow::kLiveResizeSettleMs + 100);
    EXPECT_FALSE(window().inLiveResize());
    ASSERT_EQ(model().rowCount(), 5);
    EXPECT_TRUE(outline().isExpanded(row(kBoth)));
    QModelIndexList selected = outline().selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().data(ComparisonOutlineModel::RelativePathRole).toByteArray(),
              "/both/changed");
    // The same row stays chosen: its details are not asked for again.
    EXPECT_EQ(controller->requested.size(), 1u);
}

// A newer tree keeps what was open and chosen when it still has it.
TEST_F(ComparisonWindow, NewTreeKeepsOpenFoldersAndTheChosenRow) {
    outline().expand(row(kBoth));
    select(row(kOnlyDestination));
    Node next = knownTree();
    // The next tree is the known one plus one more top-level row, so the old rows keep their
    // positions.
    add(next, "/later", ItemType::Regular, ZRTreeItemsComparable::kSourceOnly);
    display().comparisonTree(next);
    processEventsFor(0);
    ASSERT_EQ(model().rowCount(), 6);
    EXPECT_TRUE(outline().isExpanded(row(kBoth)));
    ASSERT_EQ(outline().selectionModel()->selectedRows().size(), 1);
    // The selection is matched to the row in the new tree, which is still the destination-only
    // folder.
    EXPECT_EQ(outline().selectionModel()->selectedRows().front().row(), kOnlyDestination);

    // The chosen row is gone from the next tree: back to the hint.
    Node without = ZRTreeItemsComparable::init();
    add(without, "/onlySource.txt", ItemType::Regular, ZRTreeItemsComparable::kSourceOnly);
    display().comparisonTree(without);
    processEventsFor(0);
    EXPECT_TRUE(outline().selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(details(), "Select an item to see how the two copies differ.");
}

/*
 * Checks the runner's disc drawing, its byte formatting and its statistics panel, all under one
 * offscreen Qt application. Each test calls application() first, so the QApplication and its
 * English translator exist before any widget is built. pixelAt renders a fresh disc into a white
 * image and reads one pixel, so three fixed sample points decide which colour a given fill must
 * produce. CopyingController stands in for a real controller, letting the delegate's window be
 * filled from fixed engine counts while no copy runs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTranslator>
#include <cstdlib>

#include "runner/MainController.h"
#include "runner/OSLGraphics.h"
#include "runner/Ostrel_ActionAppDelegate.h"
#include "runner/RunnerWindow.h"
#include "support/ScratchFolder.h"

namespace {

// One offscreen application with the English texts for the whole test program.
QApplication& application() {
    // argc and argv are static because they must outlive the QApplication, which keeps using them
    // after construction.
    static int argc = 1;
    static char name[] = "runner_tests";
    static char* argv[] = {name, nullptr};
    // The lambda builds the application once, on the first call, and it is never deleted, so every
    // test shares it. The platform variable is set before construction because Qt reads it when
    // the application starts, and the overwrite flag replaces any value already in the
    // environment.
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* a = new QApplication(argc, argv);
        auto* translator = new QTranslator(a);
        // If the English resource fails to load, the application keeps running with the
        // untranslated source texts rather than failing.
        if (translator->load(QStringLiteral(":/translations/OstrelAction_en"))) {
            a->installTranslator(translator);
        }
        return a;
    }();
    return *app;
}

// Draws a 100×100 disc at the given fill and returns the colour at one point. The image is filled
// white first, so a pixel the disc does not paint stays white.
QColor pixelAt(double percent, QPoint point) {
    // Widgets can only be made once the application exists.
    application();
    runner::OSLGraphics disc;
    disc.resize(100, 100);
    disc.setPercentOccupied(percent);
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    disc.render(&image);
    return image.pixelColor(point);
}

// A copy under way whose engine has met three files for each folder.
class CopyingController : public runner::ActionController {
  public:
    // A clone between the two folders, so the panel has a source and a destination to report on.
    CopyingController(const std::string& source, const std::string& destination) {
        _action.setType(model::OstrelAction::kTypeClone);
        _action.setSourceVolumePath(source);
        _action.setDestinationVolumePath(destination);
    }
    void launchActionFromFile(const std::string&) override {}
    void cancelButtonAction(int) override {}
    void alertCancelCopyDidEnd(bool) override {}
    void alertCancelComparisonDidEnd(bool) override {}
    void requestComparisonDetails(const std::string&) override {}
    bool takeStopTimer() override { return false; }
    std::optional<std::chrono::system_clock::time_point> copyStart() const override {
        return std::chrono::system_clock::now();
    }
    double curProgress() const override { return 0.5; }
    bool userCancels() const override { return false; }
    // Fixed engine counts, so the source side has an engine split to show. The test checks only
    // the unit words, not these numbers.
    std::optional<runner::EngineCounts> engineCounts() const override {
        return runner::EngineCounts{300, 100, 400};
    }
    const model::OstrelAction* action() const override { return &_action; }
    int exitStatus() const override { return 0; }

  private:
    model::OstrelAction _action;
};

const QPoint kCentreLeft(20, 50);  // in the disc, left of centre: covered from 75 % on
const QPoint kUpperRight(70, 25);  // in the first quarter clockwise from the top
const QPoint kCorner(2, 2);        // outside the inset disc

}  // namespace

// The boundaries are inclusive at their lower end: 74.9 is still gray, 75 and 84.9 are orange, and
// 85 is red.
TEST(OSLGraphics, DiscColourChangesAtSeventyFiveAndEightyFivePercent) {
    EXPECT_EQ(runner::OSLGraphics::discColor(74.9), QColor(Qt::lightGray));
    EXPECT_EQ(runner::OSLGraphics::discColor(75), QColor(255, 128, 0));
    EXPECT_EQ(runner::OSLGraphics::discColor(84.9), QColor(255, 128, 0));
    EXPECT_EQ(runner::OSLGraphics::discColor(85), QColor(Qt::red));
}

// Trace: at 25 % the sector covers only the top-right quarter, so kUpperRight takes the sector
// colour while kCentreLeft stays gray. kCentreLeft turns only once the fill passes 75 %, and the
// corner never matches, whether the fill is 0 or 100 %.
TEST(OSLGraphics, SectorRunsClockwiseFromTheTop) {
    QColor sector = runner::OSLGraphics::sectorColor();
    EXPECT_EQ(pixelAt(0, kUpperRight), QColor(Qt::lightGray));
    EXPECT_NE(pixelAt(0, kCorner), QColor(Qt::lightGray));
    EXPECT_EQ(pixelAt(25, kUpperRight), sector);
    EXPECT_EQ(pixelAt(25, kCentreLeft), QColor(Qt::lightGray));
    EXPECT_EQ(pixelAt(80, kCentreLeft), sector);
    EXPECT_EQ(pixelAt(100, kCentreLeft), sector);
    EXPECT_NE(pixelAt(100, kCorner), sector);
}

// 101 and -1 are both dropped, so the last accepted value, 40, remains.
TEST(OSLGraphics, OutOfRangeValuesAreIgnored) {
    application();
    runner::OSLGraphics disc;
    disc.setPercentOccupied(40);
    disc.setPercentOccupied(101);
    disc.setPercentOccupied(-1);
    EXPECT_EQ(disc.percentOccupied(), 40);
}

TEST(BinaryString, ShowsTwoDecimalsAndTheUnit) {
    application();
    // The default locale is fixed so the separators are the US ones. The cases show that exactly
    // 1000 stays in bytes, 1001 becomes 1.00 KB, and 2,500,000 divided by 1000 twice gives 2.50
    // MB.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(runner::MainController::binaryStringFromBytes(1000), "1,000.00 bytes");
    EXPECT_EQ(runner::MainController::binaryStringFromBytes(1001), "1.00 KB");
    EXPECT_EQ(runner::MainController::binaryStringFromBytes(2500000), "2.50 MB");
    EXPECT_EQ(runner::MainController::binaryStringFromBytes(1000000001), "1.00 GB");
}

// The source is split as its engine met it; the destination, which nothing walks, shows its
// items together.
TEST(StatisticsPanel, SplitsTheSourceByTheEnginesCountsAndNotTheDestination) {
    application();
    testsupport::ScratchFolder source;
    testsupport::ScratchFolder destination;
    runner::Ostrel_ActionAppDelegate delegate(
        [&](runner::RunnerDisplay&) -> std::unique_ptr<runner::ActionController> {
            return std::make_unique<CopyingController>(source.path(), destination.path());
        });
    // Refreshed once by hand so the labels hold text before they are read.
    delegate.mainController()->refreshStats();
    const runner::RunnerWindow& window = *delegate.window();
    EXPECT_TRUE(window.srcFilesTF->text().endsWith(" files"))
        << window.srcFilesTF->text().toStdString();
    EXPECT_TRUE(window.srcFoldersTF->text().endsWith(" folders"));
    EXPECT_FALSE(window.srcFoldersTF->isHidden());
    EXPECT_TRUE(window.dstFilesTF->text().endsWith(" items"))
        << window.dstFilesTF->text().toStdString();
    // The destination has no engine split, so its folder label is hidden and its one label counts
    // items.
    EXPECT_TRUE(window.dstFoldersTF->isHidden());
}

/*
 * Tests the wizard's page framework: the page chain of ZRViewManager, the painted backgrounds of
 * the drawing views, and how WizardWindow resizes when it changes pages. The chain tests use a
 * CountingPage that owns a bare widget and counts calls to willBeDisplayed. They also use a
 * RecordingHost, which records each switch, beep and return to the tool chooser, so the tests can
 * check what a button asked of the window. The drawing tests render a view into an image and
 * compare single pixels against colours with a small tolerance.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QMenuBar>

#include "WizardTestSupport.h"
#include "setup/ViewWithHeader.h"
#include "setup/WizardWindow.h"
#include "setup/ZRView.h"
#include "setup/ZRViewLight.h"
#include "setup/ZRViewManager.h"

using setupgui_test::application;
using setupgui_test::RecordingHost;

namespace {

// A page that counts its entries.
class CountingPage : public setup::ZRViewManager {
  public:
    // The page's view is its own member widget, so view() is valid for as long as the page lives.
    explicit CountingPage(setup::WizardHost& host) : ZRViewManager(host) { setView(&_view); }
    // Each display of the page adds one, so the count shows how many times forward or backward
    // navigation entered it.
    void willBeDisplayed() override { ++entries; }
    // Linking also sets the next page's previous page, as the first test checks.
    void link(CountingPage& next) { linkNext(&next); }
    int entries = 0;

  private:
    QWidget _view;
};

// Renders the whole widget offscreen into a fresh ARGB image of its current size and reads back
// one pixel.
QColor pixel(QWidget& view, QPoint point) {
    QImage image(view.size(), QImage::Format_ARGB32);
    view.render(&image);
    return image.pixelColor(point);
}

}  // namespace

// Going forward moves the shared action to the next page and clears it on the current one. It
// enters the next page once and asks the host for exactly one switch from this view to the next.
TEST(ZRViewManager, ForwardHandsTheActionOnAndLetsGoOfIt) {
    application();
    RecordingHost host;
    CountingPage first(host), second(host);
    first.link(second);
    EXPECT_EQ(second.previousViewManager(), &first);
    auto action = std::make_shared<model::OstrelAction>();
    first.setOptions(action);

    first.nextButtonAction();
    EXPECT_EQ(second.options(), action);
    EXPECT_EQ(first.options(), nullptr);
    EXPECT_EQ(second.entries, 1);
    ASSERT_EQ(host.switches.size(), 1u);
    EXPECT_EQ(host.switches[0].first, first.view());
    EXPECT_EQ(host.switches[0].second, second.view());

    // Back, then forward again: the same page objects, one entry per display.
    second.previousButtonAction();
    EXPECT_EQ(first.options(), action);
    EXPECT_EQ(second.options(), nullptr);
    EXPECT_EQ(first.entries, 1);
    first.nextButtonAction();
    EXPECT_EQ(second.entries, 2);
    EXPECT_EQ(host.shown, second.view());
}

// Both ends of a one-page chain: forward has nowhere to go, and back leaves for the tool chooser.
TEST(ZRViewManager, EndsOfTheChain) {
    application();
    RecordingHost host;
    CountingPage only(host);
    auto action = std::make_shared<model::OstrelAction>();
    only.setOptions(action);

    // No next page: a beep, nothing else.
    only.nextButtonAction();
    // A failed forward step only beeps; it neither switches nor gives up the action.
    EXPECT_EQ(host.beeps, 1);
    EXPECT_TRUE(host.switches.empty());
    EXPECT_EQ(only.options(), action);

    // No previous page: the tool chooser, and the first page keeps its action.
    only.previousButtonAction();
    EXPECT_EQ(host.shown, &host.toolChooser);
    EXPECT_EQ(only.options(), action);
}

// Pixel checks of the gradients: the expected reds are the shades in the comments taken as
// fractions of 255.
TEST(DrawingViews, GradientsAndHeaderBand) {
    application();
    setup::ViewWithHeader view;
    view.resize(200, 200);
    // The header band of a ViewWithHeader is 56 pixels by default, so row 55 is its last row and
    // row 60 is body.
    EXPECT_DOUBLE_EQ(view.headerHeight(), 56);
    // The band: a 0.3 grey brightened by 0.35 at its top, the plain 0.3 grey at its foot.
    EXPECT_NEAR(pixel(view, {100, 0}).red(), 139, 3);
    // 0.3 × 255 ≈ 77, the plain grey at the foot of the band.
    EXPECT_NEAR(pixel(view, {100, 55}).red(), 77, 4);
    // The body: white shaded by 0.1 down to its middle, by 0.2 at its foot.
    EXPECT_NEAR(pixel(view, {100, 60}).red(), 230, 2);
    EXPECT_NEAR(pixel(view, {100, 199}).red(), 204, 3);

    // With no header, the body gradient starts at row 0, so the top pixel takes the body's value
    // of about 230.
    view.setHeaderHeight(0);
    EXPECT_NEAR(pixel(view, {100, 0}).red(), 230, 2);

    setup::ZRView dark;
    dark.resize(50, 100);
    EXPECT_NEAR(pixel(dark, {25, 0}).red(), 122, 3);
    EXPECT_NEAR(pixel(dark, {25, 99}).red(), 51, 3);
    setup::ZRViewLight light;
    light.resize(50, 100);
    EXPECT_NEAR(pixel(light, {25, 99}).red(), 128, 3);
}

// The window keeps its top edge where it was and takes the new page's size plus whatever it adds
// around the content.
TEST(WizardWindow, PageSwitchKeepsTheTopEdgeAndSizesToThePage) {
    application();
    setup::WizardWindow window;
    auto* tall = new QWidget();
    tall->resize(500, 400);
    auto* low = new QWidget();
    low->resize(420, 250);
    window.setContentView(tall);
    window.move(100, 120);
    window.show();
    // Measured once from the first page: for example, a window 430 high around a 400-high page
    // gives a bar of 30, which must then hold for every page.
    const int bar = window.height() - 400;
    EXPECT_GE(bar, 0);
    const int top = window.geometry().top();

    window.switchFromViewToView(tall, low, 10, true);
    EXPECT_EQ(window.contentView(), low);
    EXPECT_EQ(window.size(), QSize(420, 250 + bar));
    EXPECT_EQ(window.geometry().top(), top);
    EXPECT_EQ(low->geometry(), window.contentRect());
    // The page that was switched out loses its parent, so the window no longer holds it.
    EXPECT_EQ(tall->parent(), nullptr);

    window.switchFromViewToView(low, tall, 10, true);
    EXPECT_EQ(window.size(), QSize(500, 400 + bar));
    EXPECT_EQ(window.geometry().top(), top);
    // After the switch back, low is again without a parent, so the test deletes it, while tall
    // sits in the window once more.
    delete low;
}

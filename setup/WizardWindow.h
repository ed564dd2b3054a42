#pragma once

#include <QWidget>
#include <functional>

class QMenuBar;

namespace setup {

// The single window of the wizard. Its content is one view at a time (the splash, the tool
// chooser or a page), always filling the window; the window takes the size of the view it
// shows.
class WizardWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kResizeMilliseconds = 200;
    static constexpr int kPageFadeMilliseconds = 250;
    static constexpr int kDefaultFadeMilliseconds = 350;

    explicit WizardWindow(QWidget* parent = nullptr);

    // Asked when the user closes the window; the window stays when the answer is false.
    std::function<bool()> shouldClose;

    QWidget* contentView() const { return _content; }
    QMenuBar* menuBar() const { return _menuBar; }
    // The part of the window below the menu bar, where the content view lies.
    QRect contentRect() const;
    // The window size that shows the view at its own size.
    QSize windowSizeFor(const QWidget* view) const;

    // Shows the view at once, sizing the window to it (start-up, tests).
    void setContentView(QWidget* view);
    // Removes the from-view, resizes the window to the to-view in kResizeMilliseconds keeping
    // its top edge, then shows the to-view fading in over fadeMilliseconds; blocking waits
    // for the fade too.
    void switchFromViewToView(QWidget* from, QWidget* to, int fadeMilliseconds, bool blockingFade);
    // Fades the view's opacity from one value to another; blocking returns once it is done.
    static void fade(QWidget* view, double from, double to, int milliseconds, bool blocking);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void resizeForView(QWidget* view);

    QWidget* _content = nullptr;
    QMenuBar* _menuBar = nullptr;
};

}  // namespace setup

/*
 * Shows one content view at a time below a menu bar, and sizes the window to each view; a native
 * menu bar takes no room in the window. switchFromViewToView animates the size change in a nested
 * event loop, then installs the new view and fades it in with an opacity effect. That effect is
 * dropped once a fade to full opacity ends. resizeEvent lays out the bar and the content view on
 * every size change, including each step of the animation.
 */
#include "setup/WizardWindow.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QMenuBar>
#include <QPointer>
#include <QPropertyAnimation>

namespace setup {

namespace {

// Runs the animation to its end inside a local loop that ignores user input. The state check skips
// the loop when the animation is no longer running right after start, since its finished signal
// has then already passed and exec would not return.
void runBlocking(QPropertyAnimation* animation) {
    QEventLoop loop;
    QObject::connect(animation, &QPropertyAnimation::finished, &loop, &QEventLoop::quit);
    animation->start();
    if (animation->state() == QAbstractAnimation::Running) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

}  // namespace

WizardWindow::WizardWindow(QWidget* parent) : QWidget(parent) {
    _menuBar = new QMenuBar(this);
}

QRect WizardWindow::contentRect() const {
    // A native bar is drawn outside the window, so it takes no height. Otherwise the bar's hinted
    // height, e.g. 24, moves the content's top to y=24.
    const int bar = _menuBar->isNativeMenuBar() ? 0 : _menuBar->sizeHint().height();
    return rect().adjusted(0, bar, 0, 0);
}

QSize WizardWindow::windowSizeFor(const QWidget* view) const {
    // A view not yet sized uses its size hint; e.g. a 600x400 view under a 24-pixel bar asks for a
    // 600x424 window.
    const QSize own = view->size().isEmpty() ? view->sizeHint() : view->size();
    const int bar = _menuBar->isNativeMenuBar() ? 0 : _menuBar->sizeHint().height();
    return own + QSize(0, bar);
}

void WizardWindow::setContentView(QWidget* view) {
    // The old view is unparented, so the window no longer deletes it and it can be shown again
    // later.
    if (_content != nullptr && _content != view) {
        _content->hide();
        _content->setParent(nullptr);
    }
    _content = view;
    if (view == nullptr) {
        return;
    }
    view->setParent(this);
    resizeForView(view);
    view->setGeometry(contentRect());
    view->show();
}

void WizardWindow::resizeForView(QWidget* view) {
    setFixedSize(windowSizeFor(view));
}

void WizardWindow::switchFromViewToView(QWidget* from, QWidget* to, int fadeMilliseconds,
                                        bool blockingFade) {
    if (to == nullptr) {
        return;
    }
    if (from != nullptr && from != to) {
        from->hide();
        from->setParent(nullptr);
    }
    // Cleared during the animation so resizeEvent lays out neither the removed view nor the view
    // not yet placed.
    _content = nullptr;
    const QSize target = windowSizeFor(to);
    if (isVisible() && target != size()) {
        // A top-level widget keeps its top-left corner when resized, so the top edge stays.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        auto* animation = new QPropertyAnimation(this, "size", this);
        animation->setDuration(kResizeMilliseconds);
        animation->setStartValue(size());
        animation->setEndValue(target);
        runBlocking(animation);
        delete animation;
    }
    setFixedSize(target);
    _content = to;
    to->setParent(this);
    to->setGeometry(contentRect());
    to->show();
    to->update();
    fade(to, 0.0, 1.0, fadeMilliseconds, blockingFade);
}

void WizardWindow::fade(QWidget* view, double from, double to, int milliseconds, bool blocking) {
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(from);
    view->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity");
    animation->setDuration(milliseconds);
    animation->setStartValue(from);
    animation->setEndValue(to);
    // Only a fade up to full opacity removes the effect; a fade-out leaves it, so the view keeps
    // its final opacity.
    if (to >= 1.0) {
        QPointer<QWidget> target(view);
        QPointer<QGraphicsOpacityEffect> ours(effect);
        // The QPointer checks cover two cases before the queued call runs: the view or the effect
        // may have been destroyed, or a later fade may have installed a different effect.
        QObject::connect(animation, &QPropertyAnimation::finished, view, [target, ours] {
            // An opacity effect renders the view off screen; a fully shown view drops it,
            // once the animation that drives it is gone.
            QMetaObject::invokeMethod(
                target,
                [target, ours] {
                    if (target && ours && target->graphicsEffect() == ours) {
                        target->setGraphicsEffect(nullptr);
                    }
                },
                Qt::QueuedConnection);
        });
    }
    if (blocking) {
        QEventLoop loop;
        QObject::connect(animation, &QPropertyAnimation::finished, &loop, &QEventLoop::quit);
        // The loop also ends on destroyed, since DeleteWhenStopped deletes the animation whenever
        // it stops, even without finished.
        QObject::connect(animation, &QObject::destroyed, &loop, &QEventLoop::quit);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else {
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void WizardWindow::closeEvent(QCloseEvent* event) {
    // With shouldClose unset, every close goes through.
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void WizardWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The bar spans the full width at its hinted height, re-laid on each resize, including every
    // step of the size animation.
    _menuBar->setGeometry(0, 0, width(), _menuBar->sizeHint().height());
    if (_content != nullptr) {
        _content->setGeometry(contentRect());
    }
}

}  // namespace setup

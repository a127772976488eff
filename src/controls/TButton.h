// SPDX-License-Identifier: MIT

#pragma once

#include <QPushButton>
#include <QTimer>

#include <chrono>

// A push button that clicks on Enter or Space without Shift, Ctrl or Alt, and on
// neither with them (QPushButton clicks on Shift+Space and ignores Enter).
//
// The user's activations never overlap: each pressed is followed by its own released
// and clicked before the next pressed. An animated click (a screen reader's press, the
// shortcut) still pending when another activation starts (an animated click, a click
// key, Select, a mouse press) clicks first.
class TButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TButton(QWidget *parent = nullptr);

    // Down and pressed now, released and clicked after AnimateClickDelay. Unlike
    // QAbstractButton::animateClick, which folds a second call into the pending one,
    // every call is a click of its own.
    void AnimateClick();

    std::chrono::milliseconds AnimateClickDelay() const;
    void SetAnimateClickDelay(std::chrono::milliseconds delay);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // Clicks a pending animated click now; false when that click deleted the button.
    bool FinishAnimatedClick();

    QTimer m_animateTimer;
    bool m_animatedClickPending = false; // pressed, not clicked yet
};

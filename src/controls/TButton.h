// SPDX-License-Identifier: MIT

#pragma once

#include <QPushButton>
#include <QTimer>

#include <chrono>

// A push button that clicks on Enter or Space without Shift, Ctrl or Alt, and on
// neither with them (QPushButton clicks on Shift+Space and ignores Enter).
//
// One activation is one click: a click key clicks when it goes down, and not again
// while it is held, however the display server reports the repeats (flagged, unflagged,
// or as a release and a press with one time stamp). The user's activations never
// overlap: each pressed is followed by its own released and clicked before the next
// pressed. An animated click (a screen reader's press, the shortcut) still pending when
// another activation starts clicks first: at once when that is a key or a mouse press,
// which then clicks too; from the event loop when it is another animated click, so that
// the caller (a screen reader) never waits for what the click sets off. An animated click
// asked for while a mouse button or Select holds the button down starts once it is up.
class TButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TButton(QWidget *parent = nullptr);

    // Down and pressed now (or once the pending ones have clicked), released and clicked
    // after AnimateClickDelay. Unlike QAbstractButton::animateClick, which folds a second
    // call into the pending one, every call is a click of its own.
    void AnimateClick();

    std::chrono::milliseconds AnimateClickDelay() const;
    void SetAnimateClickDelay(std::chrono::milliseconds delay);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void StartAnimatedClick();
    // Clicks the pending animated click, then starts the next one asked for.
    void ClickAnimated();
    void StartAskedClick();
    // Once no activation holds the button down, the next animated click asked for starts
    // from the event loop.
    void StartAskedClickOnceUp();
    // Clicks every pending and asked-for animated click now; false when one of those
    // clicks deleted the button.
    bool FinishAnimatedClicks();
    // A key press that only repeats the click key held down.
    bool IsRepeat(const QKeyEvent *event) const;

    QTimer m_animateTimer;
    std::chrono::milliseconds m_animateClickDelay;
    bool m_animatedClickPending = false; // pressed, not clicked yet
    int m_animatedClicksAsked = 0;       // to start once the pending one has clicked or the button is up
    int m_heldKey = 0;                   // the click key down since its press, or 0
    int m_releasedKey = 0;               // the click key last released, and when
    quint64 m_releasedAt = 0;
};

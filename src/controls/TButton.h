// SPDX-License-Identifier: MIT

#pragma once

#include <QPushButton>

// A push button that clicks on Enter or Space without Shift, Ctrl or Alt, and on
// neither with them (QPushButton clicks on Shift+Space and ignores Enter).
class TButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TButton(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};

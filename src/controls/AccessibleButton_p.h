// SPDX-License-Identifier: MIT

#pragma once

#include <QAccessibleWidget>

class TButton;

// What a screen reader sees of a TButton: what Qt's own interface shows of a push
// button that is not checkable and has no menu (role, name, accelerator, state, the
// press action and its key), except that the press is TButton's AnimateClick, so that
// it never overlaps another activation of the button.
class AccessibleButton : public QAccessibleWidget
{
public:
    explicit AccessibleButton(TButton *button);

    // Makes QAccessible build this interface for every TButton; once is enough.
    static void Install();

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    TButton *Button() const;
};

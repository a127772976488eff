// SPDX-License-Identifier: MIT

#include "AccessibleButton_p.h"

#include "TButton.h"

#include <QKeySequence>

namespace {

// The text as shown: each '&' that marks a mnemonic dropped, "&&" one '&'.
QString withoutMnemonic(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skipping the marker and copying what follows turns "Save && E&xit" into "Save & Exit"; a
        // lone '&' at the end has nothing to mark and stays.
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

// "Alt+" and the character after the first '&' that marks a mnemonic, or nothing.
QString mnemonicKey(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != u'&')
            continue;
        if (text.at(i + 1) != u'&')
            return QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + text.at(i + 1);
        // Steps over both halves of "&&", so "A && &B" gives B as the key, not the second '&'.
        ++i;
    }
    return QString();
}

QAccessibleInterface *createForButton(const QString &className, QObject *object)
{
    // Qt asks again with each base class name, so a subclass of TButton gets here too.
    if (className != QLatin1String(TButton::staticMetaObject.className()))
        return nullptr;
    auto *button = qobject_cast<TButton *>(object);
    return button ? new AccessibleButton(button) : nullptr;
}

} // namespace

AccessibleButton::AccessibleButton(TButton *button)
    : QAccessibleWidget(button, QAccessible::Button)
{
    // QAccessibleWidget reports the receivers of clicked() as objects this button controls.
    addControllingSignal(QStringLiteral("clicked()"));
}

void AccessibleButton::Install()
{
    // The static initialiser runs once, so a call from each button's constructor still registers
    // one factory.
    static const bool installed = [] {
        QAccessible::installFactory(createForButton);
        return true;
    }();
    (void)installed;
}

QString AccessibleButton::text(QAccessible::Text t) const
{
    QString text;
    switch (t) {
    case QAccessible::Name:
        text = widget()->accessibleName();
        // A name set on the widget wins over the caption.
        if (text.isEmpty())
            text = withoutMnemonic(Button()->text());
        break;
    case QAccessible::Accelerator:
        // a default button is pressed with Enter
        text = Button()->isDefault() ? QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText)
                                     : mnemonicKey(Button()->text());
        break;
    default: break;
    }
    // Other kinds of text, and a name or accelerator found empty, come from Qt's base.
    return text.isEmpty() ? QAccessibleWidget::text(t) : text;
}

QAccessible::State AccessibleButton::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    // Also true while an animated click is pending, since that holds the button down.
    if (Button()->isDown())
        state.pressed = true;
    if (Button()->isDefault())
        state.defaultButton = true;
    return state;
}

QStringList AccessibleButton::actionNames() const
{
    QStringList names;
    if (widget()->isEnabled())
        names << pressAction();
    return names + QAccessibleWidget::actionNames();
}

void AccessibleButton::doAction(const QString &actionName)
{
    if (!widget()->isEnabled())
        return;
    // The click itself comes later from the button's timer, so this call returns before the
    // click's work runs.
    if (actionName == pressAction())
        Button()->AnimateClick();
    else
        QAccessibleWidget::doAction(actionName);
}

QStringList AccessibleButton::keyBindingsForAction(const QString &actionName) const
{
    // Portable text, unlike the native form in text(); without a shortcut the list holds one empty
    // string.
    if (actionName == pressAction())
        return {Button()->shortcut().toString()};
    return {};
}

TButton *AccessibleButton::Button() const
{
    // The cast holds because the constructor takes only a TButton.
    return static_cast<TButton *>(widget());
}

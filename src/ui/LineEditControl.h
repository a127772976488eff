// SPDX-License-Identifier: MIT

#pragma once

#include "IEditControl.h"

#include <QPointer>

class QLineEdit;

// Makes a QLineEdit (created by the form, neither owned nor replaced here) the edit box
// of a field link: text, MaxLength, ReadOnly, TextAlign, and the user's actions.
//
// QLineEdit offers no hook before a change, so a change is reported right after the
// box made it (textEdited: typing, Backspace, Delete, cut, paste, undo, drop). An
// observer that refuses it loads the box again, which throws the change away.
// Enter is reported on returnPressed; Escape and the focus leaving are caught by an
// event filter before the box handles them.
class LineEditControl : public IEditControl
{
    Q_OBJECT
public:
    explicit LineEditControl(QLineEdit *edit, QObject *owner = nullptr);
    ~LineEditControl() override;

    QLineEdit *Edit() const;

    QString Text() const override;
    void SetText(const QString &text) override;
    // 0 stands for QLineEdit's own "no limit", 32767.
    int MaxLength() const override;
    void SetMaxLength(int length) override;
    bool ReadOnly() const override;
    void SetReadOnly(bool readOnly) override;
    // The horizontal part of the box's alignment; the vertical part stays the box's own.
    Qt::Alignment TextAlign() const override;
    void SetTextAlign(Qt::Alignment alignment) override;
    void SelectAll() override;
    void SetObserver(IEditControlObserver *observer) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void TextEdited();
    void ReturnPressed();

    QPointer<QLineEdit> m_edit;
    IEditControlObserver *m_observer = nullptr;
};

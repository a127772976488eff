// SPDX-License-Identifier: MIT

#pragma once

#include <QObject>

// The form's container of its field links: they are its children, so it frees them with
// itself. It keeps no list of them (their binding source does, in activation order) and
// adds no methods or value converters: a field text goes into a box unchanged.
class TBindingsList : public QObject
{
    Q_OBJECT
public:
    explicit TBindingsList(QObject *owner = nullptr);
    ~TBindingsList() override;
};

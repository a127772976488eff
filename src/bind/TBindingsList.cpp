// SPDX-License-Identifier: MIT

#include "TBindingsList.h"

// Hands owner to QObject, which deletes this object with it.
TBindingsList::TBindingsList(QObject *owner)
    : QObject(owner)
{
}

TBindingsList::~TBindingsList() = default;

// SPDX-License-Identifier: MIT

#pragma once

#include <QStringList>

#include <exception>

// What a call threw: the kind and message of the exception and of each one nested in
// it, outermost first; empty when it threw nothing.
struct ExceptionChain {
    QStringList kinds; // the program's exception class names; "other" for any else
    QStringList messages;

    bool threw() const { return !kinds.isEmpty(); }
    // Appends error and the exceptions nested in it.
    void Add(const std::exception &error);
};

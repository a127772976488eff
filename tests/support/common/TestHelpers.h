// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// A file of tests/data, whole; a missing one ends the test run.
QByteArray readTestData(const QString &name);

// The message of the Exception that call throws, or "<no error>".
QString errorOf(const std::function<void()> &call);

// The lines one press appends for tests/data/worked_example.json.
QStringList workedExampleLines();

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// A file of tests/data, whole; a missing one ends the test run.
QByteArray readTestData(const QString &name);

// The message of the Exception that call throws, or "<no error>".
QString errorOf(const std::function<void()> &call);

// The bytes of a reply with this JSON body, as the service sends it.
QByteArray jsonReply(const QByteArray &body, int status = 200, const QByteArray &reason = "OK");

// The lines one press appends for tests/data/worked_example.json.
QStringList workedExampleLines();

// members gzip members in a row, each inflating to size zero bytes: a small body that
// inflates to as much as a test wants.
QByteArray gzipZeros(qint64 size, int members = 1);

// A transfer failure as the program words it, "<phase>: (<code>) <text>", with the text
// libcurl gives for the code on this machine (its wording differs between versions).
QString curlFailure(const char *phase, int curlCode);

// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base of every failure the program reports. The message is UTF-16 like the rest of
// the program's text; what() hands out its UTF-8 form for std::exception users.
// Inner failures are attached with std::throw_with_nested.
class Exception : public std::exception
{
public:
    explicit Exception(const QString &message = QString());

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// The failures of the request, reply table and bindings layer. Each is only a name:
// callers tell them apart by type, the text is in message().
class ERESTException : public Exception
{
public:
    using Exception::Exception;
};
class ENetURIException : public Exception
{
public:
    using Exception::Exception;
};
class ENetHTTPClientException : public Exception
{
public:
    using Exception::Exception;
};
class ENetHTTPProtocolException : public Exception
{
public:
    using Exception::Exception;
};
class EJSONValueError : public Exception
{
public:
    using Exception::Exception;
};
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

// SPDX-License-Identifier: MIT

#include "ServiceSettings.h"

#include "Exception.h"
#include "URLNormalizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace {

// QSettings reads an INI value with a comma as a list; the setting is one text.
QString textValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

// The variable's value when it is set, even to an empty text.
std::optional<QString> environmentValue(const QString &name)
{
    const QByteArray variable = name.toLatin1();
    if (!qEnvironmentVariableIsSet(variable.constData()))
        return std::nullopt;
    return qEnvironmentVariable(variable.constData());
}

[[noreturn]] void saveFailed(const QString &filePath, const QString &reason)
{
    throw Exception(
        QStringLiteral("Cannot save the API key to %1: %2").arg(QDir::toNativeSeparators(filePath), reason));
}

// The settings file's folder, made when it is missing: readable, writable and searchable by
// its owner alone on Unix, as the file it is made for.
void makeFolder(const QString &filePath)
{
    const std::filesystem::path folder = QFileInfo(filePath).filesystemAbsolutePath();
    std::error_code failure;
    if (std::filesystem::is_directory(folder, failure))
        return;
    std::filesystem::create_directories(folder.parent_path(), failure);
    if (!failure)
        std::filesystem::create_directory(folder, failure);
#ifdef Q_OS_UNIX
    if (!failure)
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, failure);
#endif
    if (failure)
        saveFailed(filePath, QString::fromLocal8Bit(failure.message()));
}

// The bytes of the file at path, none when there is none; a failure fails the save of filePath.
QByteArray contentsOf(const QString &path, const QString &filePath)
{
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly))
        saveFailed(filePath, file.errorString());
    QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        saveFailed(filePath, file.errorString());
    return contents;
}

// Writes all of bytes to a file opened unbuffered. A short write (a full disk) is followed
// by another, whose failure says why: Qt takes a short write for a failure without a reason.
bool writeAll(QFileDevice &file, const QByteArray &bytes)
{
    for (qint64 written = 0; written < bytes.size();) {
        const qint64 step = file.write(bytes.constData() + written, bytes.size() - written);
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

} // namespace

ServiceSettings::ServiceSettings(const QString &baseURL, const QString &apiKey)
    : m_baseURL(baseURL)
    , m_apiKey(apiKey)
{
    qsizetype lead = 0;
    while (lead < m_baseURL.size() && URLNormalizer::IsBlankOrControl(m_baseURL[lead]))
        ++lead;
    m_baseURL.remove(0, lead);
    while (!m_baseURL.isEmpty() && (URLNormalizer::IsBlankOrControl(m_baseURL.back()) || m_baseURL.back() == u'/'))
        m_baseURL.chop(1);
    if (m_baseURL.isEmpty())
        m_baseURL = DefaultBaseURL();
    if (!URLNormalizer::HasScheme(m_baseURL))
        m_baseURL.prepend(QLatin1String("http://"));
}

ServiceSettings ServiceSettings::Load()
{
    QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tiempo"), QStringLiteral("tiempo"));
    // one documented file: never the organisation-wide or system-wide (/etc/xdg) ones
    file.setFallbacksEnabled(false);
    const QString section = Section() + u'/';
    QString baseURL = textValue(file.value(section + BaseURLName()));
    QString apiKey = textValue(file.value(section + APIKeyName()));
    if (std::optional<QString> value = environmentValue(BaseURLVariable()))
        baseURL = std::move(*value);
    const std::optional<QString> environmentKey = environmentValue(APIKeyVariable());
    if (environmentKey)
        apiKey = *environmentKey;
    ServiceSettings settings(baseURL, apiKey);
    settings.m_filePath = file.fileName();
    settings.m_asksForAPIKey = apiKey.isEmpty() && !environmentKey;
    return settings;
}

void ServiceSettings::SaveAPIKey(const QString &key)
{
    makeFolder(m_filePath);
    // QSettings edits a private copy beside the file (QTemporaryFile's are 0600 from the
    // start), which then replaces the file. Left to write the file itself, QSettings would
    // make a new one readable by all, and would not say why a write failed.
    // QSettings replaces the copy by its name, which Windows refuses while the copy is open,
    // and a QTemporaryFile keeps its file open until it goes, close() or not: so it goes
    QString copyPath;
    {
        QTemporaryFile copy(m_filePath + QStringLiteral(".XXXXXX"));
        if (!copy.open())
            saveFailed(m_filePath, copy.errorString());
        copy.setAutoRemove(false);
        copyPath = copy.fileName();
    }
    const auto removeCopy = qScopeGuard([&copyPath] { QFile::remove(copyPath); });
    const QByteArray before = contentsOf(m_filePath, m_filePath);
    QFile copyFile(copyPath);
    if (!copyFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !writeAll(copyFile, before))
        saveFailed(m_filePath, copyFile.errorString());
    copyFile.close();
    {
        QSettings edited(copyPath, QSettings::IniFormat);
        edited.setValue(Section() + u'/' + APIKeyName(), key);
        edited.sync();
        // (a FormatError only says that some lines held no setting: they are left out)
        if (edited.status() == QSettings::AccessError)
            saveFailed(m_filePath, QStringLiteral("Qt could not write its edited copy, %1")
                                       .arg(QDir::toNativeSeparators(copyPath)));
    }
    const QByteArray after = contentsOf(copyPath, m_filePath);

    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        saveFailed(m_filePath, file.errorString());
#ifdef Q_OS_UNIX
    // before the key is in it: QSaveFile keeps an old file's mode and gives a new one the umask's
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        saveFailed(m_filePath, file.errorString());
#endif
    if (!writeAll(file, after) || !file.commit())
        saveFailed(m_filePath, file.errorString());
    m_apiKey = key;
    m_asksForAPIKey = false;
}

QString ServiceSettings::RequestAddress() const
{
    return m_baseURL + QStringLiteral("/data/2.5/weather?lat=40.4167&lon=-3.70325&") + KeyParameter() + u'=' + m_apiKey;
}

// SPDX-License-Identifier: MIT

#include "SaveObstacle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include "FileSizeLimit.h"

#include <cerrno>
#include <unistd.h>
#else
// only Unix has a limit to the size of files; the tests skip where it would be needed
class FileSizeLimit
{};
#endif

std::optional<QString> SaveObstacle::Unavailable(Kind kind)
{
    if (kind == Kind::FolderForTheFile || kind == Kind::FileForTheFolder)
        return std::nullopt;
#ifdef Q_OS_UNIX
    if (kind == Kind::ReadOnlyFolder && geteuid() == 0)
        return QStringLiteral("root writes into a folder that is not writable");
    return std::nullopt;
#else
    return QStringLiteral("a folder that is not writable and a file size limit are Unix's (Windows' "
                          "read-only folders take new files)");
#endif
}

SaveObstacle::SaveObstacle() = default;

SaveObstacle::~SaveObstacle()
{
    Lift();
}

bool SaveObstacle::Put(Kind kind, const QString &file, const QByteArray &contents)
{
    m_folder = QFileInfo(file).absolutePath();
    const auto write = [&contents](const QString &path) {
        QFile out(path);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(contents) == contents.size();
    };
    switch (kind) {
    case Kind::FolderForTheFile: {
        if (!QDir().mkpath(file))
            return false;
        QFile probe(file);
        if (probe.open(QIODevice::ReadOnly))
            return false;
        m_reason = probe.errorString();
        return true;
    }
    case Kind::FileForTheFolder: {
        if (!QDir().mkpath(QFileInfo(m_folder).absolutePath()) || !write(m_folder))
            return false;
        std::error_code failure;
        std::filesystem::create_directory(QFileInfo(m_folder).filesystemAbsoluteFilePath(), failure);
        m_reason = QString::fromLocal8Bit(failure.message());
        return bool(failure);
    }
    case Kind::ReadOnlyFolder: {
        if (!QDir().mkpath(m_folder) || !write(file)
            || !QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner))
            return false;
        QFile probe(m_folder + QStringLiteral("/probe"));
        if (probe.open(QIODevice::WriteOnly))
            return false;
        m_reason = probe.errorString();
        return true;
    }
    case Kind::FullDisk:
#ifdef Q_OS_UNIX
        if (!QDir().mkpath(m_folder) || !write(file))
            return false;
        m_reason = QString::fromLocal8Bit(std::generic_category().message(EFBIG));
        m_limit = std::make_unique<FileSizeLimit>(contents.size() / 2);
        return true;
#else
        return false;
#endif
    }
    return false;
}

void SaveObstacle::Lift()
{
    m_limit.reset();
    if (!m_folder.isEmpty() && QFileInfo(m_folder).isDir())
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

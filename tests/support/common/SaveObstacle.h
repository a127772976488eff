// SPDX-License-Identifier: MIT

#pragma once

#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>

class FileSizeLimit;

// Something in the way of saving a file, put there by a test of a failed save, with what
// the system says for it: a folder where the file goes, a file where its folder goes, a
// folder that is not writable, a full disk. Lifted when it goes.
class SaveObstacle
{
public:
    enum class Kind { FolderForTheFile, FileForTheFolder, ReadOnlyFolder, FullDisk };

    // Why this system, or this user, cannot have it; nothing when it can.
    static std::optional<QString> Unavailable(Kind kind);

    SaveObstacle();
    ~SaveObstacle();
    SaveObstacle(const SaveObstacle &) = delete;
    SaveObstacle &operator=(const SaveObstacle &) = delete;

    // Puts it in the way of saving file, whose folder it makes. contents: what the file
    // (or the file in its folder's place) holds before; a full disk takes less than it.
    // False when it could not be put there.
    bool Put(Kind kind, const QString &file, const QByteArray &contents);
    // What the system says for it, as the message of a failed save ends.
    QString Reason() const { return m_reason; }
    // Takes it away (the folder written to again, the disk no longer full).
    void Lift();

private:
    QString m_folder;
    QString m_reason;
    std::unique_ptr<FileSizeLimit> m_limit;
};

Q_DECLARE_METATYPE(SaveObstacle::Kind)

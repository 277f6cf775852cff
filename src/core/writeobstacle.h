#pragma once

#include <QCoreApplication>
#include <QString>

// What keeps a file from being written, in words the reader can act on: the
// file or its folder belongs to another user (as after a run with sudo), or
// is read-only. It is read from the owners and modes of the file and its
// folder, so it explains a write that failed; whether a write succeeds is
// told by trying it.
class WriteObstacle
{
    Q_DECLARE_TR_FUNCTIONS(WriteObstacle)

public:
    enum class Kind {
        None,
        // The file belongs to another user, who alone may write it.
        FileOfOtherUser,
        // The reader's own file, without write permission.
        FileReadOnly,
        // The folder, which must take the new version of the file, belongs to
        // another user.
        FolderOfOtherUser,
        // The reader's own folder, without write permission.
        FolderReadOnly,
    };

    // The obstacle in the way of writing file by replacing it, the way the
    // program saves its files: the folder comes first, for it must take the
    // new version; then the file itself.
    static WriteObstacle of(const QString &file);

    Kind kind() const { return m_kind; }
    // The file or the folder in the way.
    QString path() const { return m_path; }
    // Only the file is in the way: its folder takes a new file, so a copy may
    // take its place.
    bool isFileOnly() const { return m_kind == Kind::FileOfOtherUser || m_kind == Kind::FileReadOnly; }
    // Why and what to do, as sentences of their own; empty for None.
    QString said() const;

    bool operator==(const WriteObstacle &other) const = default;

private:
    Kind m_kind = Kind::None;
    QString m_path;
    QString m_owner;
};

// Puts a copy of file that this user owns and may write in its place, in one
// step (the file is never missing); its folder must take a new file. A
// failure answers false with the system's words in why.
bool replaceWithOwnCopy(const QString &file, QString *why = nullptr);

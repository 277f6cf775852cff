#pragma once

#include <QCoreApplication>
#include <QString>

// What keeps a file from being written (or read), in words the reader can act
// on: the file or its folder belongs to another user (as after a run with
// sudo), or is read-only. It is read from the owners and modes of the file and
// its folder, so it explains a write that failed; whether a write succeeds is
// told by trying it. A symbolic link is followed to the file it leads to,
// which is the one a save writes.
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
        // Reading: the file belongs to another user, who alone may read it.
        UnreadableOfOtherUser,
        // Reading: the reader's own file, without read permission.
        Unreadable,
        // Reading: a folder on the way belongs to another user, who alone may
        // enter it; what it holds cannot be seen.
        FolderUnsearchableOfOtherUser,
        // Reading: the reader's own folder on the way, without search
        // permission.
        FolderUnsearchable,
        // Reading: a link on the way leads to nothing that can be found, as
        // into a drive not mounted yet.
        LinkLeadsNowhere,
    };

    // The obstacle in the way of writing file by replacing it, the way the
    // program saves its files: the folder comes first, for it must take the
    // new version; then the file itself.
    static WriteObstacle of(const QString &file);
    // The obstacle in the way of reading file: a folder on the way that may
    // not be entered, a link that leads nowhere, or the owner and mode of the
    // file; None when they allow the read (what failed is then no matter of
    // rights).
    static WriteObstacle ofReading(const QString &file);

    Kind kind() const { return m_kind; }
    // The file or the folder in the way.
    QString path() const { return m_path; }
    // The symbolic link that leads to the file, or empty.
    QString link() const { return m_link; }
    // Only the file is in the way: its folder takes a new file, so a copy may
    // take its place.
    bool isFileOnly() const { return m_kind == Kind::FileOfOtherUser || m_kind == Kind::FileReadOnly; }
    // Why and what to do, as sentences of their own; empty for None.
    QString said() const;

    bool operator==(const WriteObstacle &other) const = default;

private:
    // A folder on the way to file that may not be entered, or a link on the
    // way that leads nowhere; links are followed, hops deep.
    static WriteObstacle ofSeeing(const QString &file, int hops);

    Kind m_kind = Kind::None;
    QString m_path;
    QString m_owner;
    QString m_link;
    QString m_target;
};

// The file that a save of file replaces: a symbolic link is followed to the
// file it finally leads to (as QSaveFile does), any other path is itself.
QString savedFileOf(const QString &file);

// Whether file is surely not there, as before a first start: no such entry,
// every folder on the way could be entered and no link on the way leads
// nowhere. A file that is there but cannot be seen is not absent.
bool isAbsent(const QString &file);

// Puts a copy of file that this user owns and may write in its place, in one
// step (the file is never missing); its folder must take a new file. A
// failure answers false with the system's words in why.
bool replaceWithOwnCopy(const QString &file, QString *why = nullptr);

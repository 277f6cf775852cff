#pragma once

#include <QString>

#include <optional>

// Whether the file at a path is one this run has read or written. A file that
// turns up where there was none (put into the folder, or on a drive mounted on
// the folder after the start) holds what the run never saw; so does the file
// of a folder that is another one now (a drive mounted on it, or taken off).
// A write of the run's own takes such a file in before it writes.
class SeenFile
{
public:
    // What is at path now counts as seen: its reader reads it next.
    explicit SeenFile(const QString &path);

    // The file is there and the run has not seen it as it is now.
    bool holdsUnseen() const;
    // The run has read or written the file as it is now.
    void markSeen();
    // A file was there when the run first looked: one that holds what the
    // run never saw later is another in its place (a folder restored from a
    // backup), not settings the run went without.
    bool wasThereAtFirst() const { return m_thereAtFirst; }

private:
    // A folder as the system knows it: another drive mounted on the same
    // path is another folder.
    struct Folder
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Folder &other) const = default;
    };
    std::optional<Folder> folder() const;

    QString m_path;
    bool m_thereAtFirst = false;
    bool m_seenThere = false;
    std::optional<Folder> m_folder;
};

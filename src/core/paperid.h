#pragma once

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>
#include <QStringView>

// The paper id of a local PDF: the SHA-256 of the file's size in decimal ASCII
// followed by its first 4 MiB, as 64 lower-case hexadecimal digits. Empty when
// the file cannot be opened for reading. Answers for an unchanged file (same
// path string, size and modification time) come from a process-wide memo.
// Safe to call from any thread.
QString paperIdForFile(const QString &path);

// The paper id of content read in order, for a reader that holds the bytes
// already (the size must be known before the first byte).
class PaperIdHash
{
public:
    explicit PaperIdHash(qint64 size);

    // Takes what of the bytes falls in the hashed prefix.
    void addData(QByteArrayView bytes);
    // How many bytes of the prefix are still wanted.
    qint64 wanted() const { return m_wanted; }
    QString result() const;

private:
    QCryptographicHash m_hash;
    qint64 m_wanted;
};

// True only for exactly 64 lower-case hexadecimal digits. Ids also arrive from
// stored task resume objects and from the server; only a valid one may become
// part of a file name.
bool isValidPaperId(QStringView id);

#pragma once

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>
#include <QStringView>

// The paper id of a local PDF: the paper its content is (paperOfContent). Empty
// when the file cannot be opened for reading. Safe to call from any thread.
QString paperIdForFile(const QString &path);
// The id of a local PDF's content alone: the SHA-256 of the file's size in
// decimal ASCII followed by its first 4 MiB, as 64 lower-case hexadecimal
// digits. Empty when the file cannot be opened for reading. Answers for an
// unchanged file (same path string, size and modification time) come from a
// process-wide memo. Safe to call from any thread.
QString contentIdForFile(const QString &path);

// A PDF whose bytes changed after its paper was added (an annotation saved
// into it), once given to that paper as its PDF, on this computer or by a
// member of the paper's project, stays that paper: its content names the
// paper, so the paper's split, translations, chat and notes stay with it
// whichever of its files is opened. Kept across runs in contentsFile().
// The paper a content was given to; the content id itself when none.
// Safe to call from any thread.
QString paperOfContent(const QString &contentId);
// Gives the content to the paper. False, with why set, when it could not
// be kept on disk: it then holds until the program ends, and goes to the
// file with the next one given.
bool takeContentAsPaper(const QString &contentId, const QString &paperId, QString *why = nullptr);
QString contentsFile();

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

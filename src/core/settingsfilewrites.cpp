/*
 * Tests whether a settings file can be saved, and turns the outcome of reads and writes into one
 * message for the user. A save goes through sync(), and check() tests a file without saving
 * anything; either may swap another user's file for an own copy, and both end in record(). The
 * result of a read is handed in separately through recordRead(). Both kinds of state sit in one
 * shared object, which emits changed() when they are set, and notice() picks the most pressing
 * message from them at the moment it is called.
 */
#include "core/settingsfilewrites.h"

#include "core/filereplacement.h"
#include "core/jsonsettingsformat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>

namespace {

// The settings file is replaced through a new file beside it (beside the
// file a link leads to), never written in place; a folder yet to be made is
// not tried here.
bool folderTakesNewFile(const QString &file)
{
    const QString saved = savedFileOf(file);
    // With no folder there is nothing to probe, so the answer is true and a missing folder does
    // not count as a refusal.
    if (!QFileInfo(QFileInfo(saved).absolutePath()).isDir())
        return true;
    // Opening the replacement is the whole test: nothing is written to it and it is never
    // committed here, so the saved file keeps its content.
    FileReplacement probe(saved);
    probe.setReplacesUnwritable(true);
    return probe.open();
}

// A missing file counts as writable. The existence test has to come first, because opening with
// ReadWrite would create the file; on an existing one that mode does not truncate, so the content
// survives the test.
bool opensForWriting(const QString &file)
{
    QFile handle(file);
    return !handle.exists() || handle.open(QIODevice::ReadWrite);
}

// Another user's file refuses the write, in a folder that takes new files (as
// a run with sudo leaves it): a copy of it that this user owns takes its
// place. A link, and a file the reader made read-only, are kept as she keeps
// them. Answers whether it did.
bool replaceIfAlone(const QString &file, WriteObstacle *was = nullptr)
{
    if (QFileInfo(file).isSymLink() || opensForWriting(file) || !folderTakesNewFile(file))
        return false;
    // Taken before the swap, since afterwards the file belongs to this user and the reason for the
    // refusal can no longer be found out.
    const WriteObstacle obstacle = WriteObstacle::of(file);
    if (obstacle.kind() != WriteObstacle::Kind::FileOfOtherUser)
        return false;
    QString why;
    if (!replaceWithOwnCopy(file, &why)) {
        qWarning(
            "Settings: %s cannot be written, nor replaced by a copy: %s", qUtf8Printable(file), qUtf8Printable(why));
        return false;
    }
    qInfo("Settings: %s could not be written; a copy of it that this user owns took its place", qUtf8Printable(file));
    // Filled in only after a successful swap, so on a false answer the caller's obstacle stays as
    // it was.
    if (was)
        *was = obstacle;
    return true;
}

// The status of a QSettings stays at its first error, so a failed write
// shadows every later one that succeeds; a fresh object, which shares the
// changes still waiting, tries them again and tells.
bool wrote(QSettings &store)
{
    if (store.status() == QSettings::NoError)
        return true;
    // Same file name and format, which is what makes Qt share the unsaved changes between the two
    // objects. Only AccessError counts as a failed write below; a FormatError concerns the parsing
    // of the file.
    QSettings probe(store.fileName(), store.format());
    probe.sync();
    return probe.status() != QSettings::AccessError;
}

} // namespace

SettingsFileWrites &SettingsFileWrites::instance()
{
    // Built on the first call and kept until the program exits, so saves from different QSettings
    // objects report into the same state.
    static SettingsFileWrites record;
    return record;
}

void SettingsFileWrites::sync(QSettings &store)
{
    store.sync();
    bool ok = wrote(store);
    // The swap is tried only after a failed write. The second wrote() is needed because the store
    // still carries its old error: it makes another fresh object, which writes the waiting changes
    // into the new copy.
    if (!ok && replaceIfAlone(store.fileName()))
        ok = wrote(store);
    instance().record(!ok, store.fileName());
}

SettingsFileWrites::Check SettingsFileWrites::check(const QString &file)
{
    // A lambda, because the same question is asked again after a swap, when file and owner have
    // changed.
    const auto refused = [&file] { return !opensForWriting(file) || !folderTakesNewFile(file); };
    Check check;
    check.refused = refused();
    if (check.refused && replaceIfAlone(file, &check.replacedObstacle)) {
        check.replaced = true;
        check.refused = refused();
    }
    record(check.refused, file);
    return check;
}

// Keeps the state of the latest write and emits only when it differs. A second failure on the same
// file with the same obstacle returns early; if the obstacle has changed, the notice is updated,
// but no second warning is logged, as that is tied to the step from working to failing.
void SettingsFileWrites::record(bool failing, const QString &file)
{
    const WriteObstacle obstacle = failing ? WriteObstacle::of(file) : WriteObstacle();
    if (failing == m_failing && (!failing || (file == m_file && obstacle == m_obstacle)))
        return;
    if (failing && !m_failing)
        qWarning("Settings: %s cannot be written; changes made now will not be saved", qUtf8Printable(file));
    else if (!failing && m_failing)
        qInfo("Settings: %s takes writes again", qUtf8Printable(file));
    m_failing = failing;
    m_file = file;
    m_obstacle = obstacle;
    Q_EMIT changed();
}

// Leaves the write state alone, so a failing write stays on record beside a new read result. The
// obstacle is looked up for Unreadable alone, the one case whose notice uses it.
void SettingsFileWrites::recordRead(Read read, const QString &file, const QString &keptAs, const Fault &fault)
{
    m_read = read;
    m_readFile = file;
    m_keptAs = keptAs;
    m_fault = fault;
    m_readObstacle = read == Read::Unreadable ? WriteObstacle::ofReading(file) : WriteObstacle();
    Q_EMIT changed();
}

// The order of the tests is the order of urgency, and the first match wins. Cases in which changes
// are not saved come before those that promise a later save. An empty text means there is nothing
// to tell.
QString SettingsFileWrites::notice() const
{
    const QString file = QDir::toNativeSeparators(m_readFile);
    if (m_read == Read::Unreadable) {
        const QString said = m_readObstacle.said();
        return tr("Your settings could not be read, so Vellora started from its defaults: %1 cannot be opened, and "
                  "is left as it is. %2 Then start Vellora again to have your settings back; until then, changes to "
                  "the settings are not saved.")
            .arg(file, said.isEmpty() ? tr("Make sure that your user may read it.") : said);
    }
    // A damaged file is not written over in this run: the next start reads
    // it again, and says so again, until she mends it or removes it.
    if (m_read == Read::Damaged && m_fault.kind == Fault::Kind::TooLarge) {
        // Rounded to whole binary units: a limit of 1048576 bytes would read as 1 MiB.
        const QString limit = QLocale().formattedDataSize(JsonSettings::MaxFileBytes, 0, QLocale::DataSizeIecFormat);
        if (m_keptAs.isEmpty())
            return tr("Your settings could not be read, so Vellora started from its defaults: %1 is larger than %2, "
                      "the most Vellora reads as a settings file, and no copy of it could be kept. It is left as it "
                      "is, and changes to the settings are not saved in this session: make the file smaller or "
                      "remove it, then start Vellora again.")
                .arg(file, limit);
        return tr("Your settings could not be read, so Vellora started from its defaults: %1 is larger than %2, the "
                  "most Vellora reads as a settings file (a copy of it is kept in %3). It is left as it is, and "
                  "changes to the settings are not saved in this session: make the file smaller or remove it, then "
                  "start Vellora again.")
            .arg(file, limit, QDir::toNativeSeparators(m_keptAs));
    }
    if (m_read == Read::Damaged && m_fault.kind == Fault::Kind::RepeatedKey) {
        if (m_keptAs.isEmpty())
            return tr("Your settings could not be read whole, so Vellora started from its defaults: %1 holds \"%2\" "
                      "more than once, and only the last of them would be read. No copy of it could be kept. It is "
                      "left as it is, and changes to the settings are not saved in this session: keep one \"%2\" "
                      "in the file (it is JSON text), then start Vellora again.")
                .arg(file, m_fault.repeatedKey);
        // The arguments go in through one arg() call, which replaces all places in a single pass.
        // With chained calls, a file name or key containing "%3" would itself be filled in. Both
        // places marked %2 receive the key.
        return tr("Your settings could not be read whole, so Vellora started from its defaults: %1 holds \"%2\" "
                  "more than once, and only the last of them would be read (a copy of it is kept in %3). It is left "
                  "as it is, and changes to the settings are not saved in this session: keep one \"%2\" in the "
                  "file (it is JSON text), then start Vellora again.")
            .arg(file, m_fault.repeatedKey, QDir::toNativeSeparators(m_keptAs));
    }
    // Takes the remaining kinds of fault, so the tests for TooLarge and RepeatedKey have to stay
    // above it.
    if (m_read == Read::Damaged) {
        if (m_keptAs.isEmpty())
            return tr("Your settings could not be read, so Vellora started from its defaults: %1 is damaged, and no "
                      "copy of it could be kept. It is left as it is, and changes to the settings are not saved in "
                      "this session: mend the file (it is JSON text) or remove it, then start Vellora again.")
                .arg(file);
        return tr("Your settings could not be read, so Vellora started from its defaults: %1 is damaged (a copy of "
                  "it is kept in %2). It is left as it is, and changes to the settings are not saved in this "
                  "session: mend the file (it is JSON text) or remove it, then start Vellora again.")
            .arg(file, QDir::toNativeSeparators(m_keptAs));
    }
    // Without a kept copy this stands above the write failure; with one, DamagedSince is handled
    // below it, because its text promises that the next save replaces the file, which does not
    // hold while writes fail.
    if (m_read == Read::DamagedSince && m_keptAs.isEmpty())
        return tr("%1 was changed outside Vellora and can no longer be read, and no copy of it could be kept. It is "
                  "left as it is, and changes to the settings are not saved in this session.")
            .arg(file);
    if (m_failing) {
        // Names m_file, the file of the last recorded write, which is stored apart from the file
        // of the last read.
        const QString said = m_obstacle.said();
        return tr("Changes to the settings are not being saved: %1 cannot be written. %2")
            .arg(QDir::toNativeSeparators(m_file),
                said.isEmpty() ? tr("Make sure that your user may write this file and its folder, and that the "
                                    "disk is not full.")
                               : said);
    }
    if (m_read == Read::DamagedSince)
        return tr("%1 was changed outside Vellora and can no longer be read. Vellora keeps your settings as they were "
                  "and puts them in its place with the next change it saves; what the file held is kept in %2.")
            .arg(file, QDir::toNativeSeparators(m_keptAs));
    if (m_read == Read::EmptiedSince)
        return tr("%1 was emptied outside Vellora. Vellora keeps your settings as they were and writes them back "
                  "into it with the next change it saves.")
            .arg(file);
    if (m_read == Read::TakenIn && m_keptAs.isEmpty())
        return tr("%1 was empty when Vellora started, and beside it lay the whole settings that Vellora was writing "
                  "when it was last stopped: they are in use now.")
            .arg(file);
    if (m_read == Read::TakenIn)
        return tr("%1 could not be read when Vellora started, and beside it lay the whole settings that Vellora was "
                  "writing when it was last stopped: they are in use now, and what the file held is kept in %2.")
            .arg(file, QDir::toNativeSeparators(m_keptAs));
    if (m_read == Read::Replaced)
        return tr("%1 was replaced while Vellora ran, with the folder it is in (a backup restored, or a drive "
                  "mounted on the folder). Vellora now uses the settings it holds, with the changes you made since "
                  "Vellora last saved.")
            .arg(file);
    if (m_read == Read::Late)
        return tr("Your settings in %1 could not be found when Vellora started (is that folder on a drive that was "
                  "mounted later?), so it ran on its defaults until now. They are read now and in use, with the "
                  "changes you made since the start.")
            .arg(file);
    return {};
}

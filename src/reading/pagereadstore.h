#pragma once

#include <QString>

// The pages a vision model read, kept per paper in
// <AppData>/cache/vision/<paperId>.json: one text per page, model and
// prompt, the last one read. A read is saved as soon as it ends, so that a
// read left pending by a program that ended a moment later is known as done
// and not bought again.
namespace PageReadStore {

// What a read was made of.
struct Key
{
    QString paperId;
    int page = -1;
    QString model;
    QString prompt; // the short digest of the system text sent
};

// The mark written when the read under key was saved (Tasks::standingMark);
// empty when none was, or the file cannot be read.
QString landingOf(const Key &key);

// Saves text under key, over the one saved there before, with a new landing
// mark. A file that is there but cannot be read now is not written over:
// false, with why.
bool save(const Key &key, const QString &text, QString *why = nullptr);

} // namespace PageReadStore

#pragma once

#include "library/jobcontext.h"

#include <QJsonObject>
#include <QString>

#include <optional>

class AnalysisStore;

// Adds one landed close-reading module to the reader's own close reading as
// the store holds it at that moment, whoever ran the module: the open
// paper's service or a batch run. Whatever was written meanwhile (a module
// the reader rewrote, one another run added) is kept; another member's
// reading is never copied into hers.
namespace CloseReadingSave {

// The module that landed and what its record is written with.
struct Module
{
    QString id;
    QJsonObject result;
    QString model;
    QString inputHash;
    QString title;
};

// What the run that asked for the module knows.
struct Run
{
    // Her own reading that is shown but not stored (written while it could
    // not be saved): built on where the store holds none.
    QJsonObject unsaved;
    // Modules this run brought before, which a refused save may have kept
    // out of the store: put in where the store holds none of that id.
    QJsonObject landed;
    // What this run stored last, empty before its first save. A save over
    // exactly that amends it, so that one run makes one version; over
    // anything else it makes a new one and what it replaces stays in the
    // history.
    QJsonObject written;
    // The module as the run found it when it asked for it (an empty object
    // for none). Where the store holds another one now, the reader made it
    // meanwhile and it stands. Unset: the module replaces what is stored, as
    // a rewrite she asked for does.
    std::optional<QJsonObject> found;
    // A reading of hers was stored when the run began, or the run stored
    // one: when none is there now she discarded it, and nothing is saved.
    bool expectsStored = false;
};

enum class Outcome {
    Saved,
    // Not written: the store holds a newer module of hers in its place.
    KeptHers,
    // Not written: she discarded the reading meanwhile.
    Discarded,
    // The store did not take the write.
    Refused,
};

struct Result
{
    Outcome outcome = Outcome::Refused;
    // The close reading as it stands after the save: what the store holds,
    // or, refused, what would have been written.
    QJsonObject reading;
};

// The module goes in with a mark of its landing (Tasks::landingMark) in its
// meta, by which a resumed run knows it landed.
Result addModule(AnalysisStore *store, const JobContext &context, const Module &module, const Run &run);

// The mark a stored module bears (Tasks::standingMark); empty for none.
QString landingOf(const QJsonObject &module);

} // namespace CloseReadingSave

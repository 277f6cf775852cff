#pragma once

#include <QString>

// Whose the work an earlier version left on this profile is. Its paragraph
// and translation files name no account; the profile can tell whose they are
// only by the session that version left stored, which the first start of a
// version that records accounts notes down before any sign-in replaces it.
namespace EarlierWork {

// The account the earlier version's work belongs to; empty when the profile
// cannot tell (no session was stored).
QString account();
// Notes storedSession down as that account, once per profile: later starts,
// and later sessions, change nothing.
void recordAccount(const QString &storedSession);

} // namespace EarlierWork

#pragma once

#include <QString>

// Whose the work an earlier version left on this profile is. Its paragraph
// and translation files name no account; the profile can tell whose they are
// only by the session that version left stored. The first start of a version
// that records accounts notes it down before any sign-in replaces it; where
// that session is stored without its account (the earlier version kept none),
// it is noted once the same session names it.
namespace EarlierWork {

// The account the earlier version's work belongs to; empty when the profile
// cannot tell (no session was stored), or cannot tell yet.
QString account();
// At a start: the account of the session stored on this profile, empty when
// it is not known, and whether a session is stored at all. The first start
// notes a known account down, or that nobody can be told where no session is
// stored; a session stored without its account is waited for. Once noted,
// later starts and later sessions change nothing.
void recordAccount(const QString &storedSession, bool sessionStored);
// A session stored without its account is waited for.
bool awaitsAccount();
// The session waited for named its account, or (empty) ended without naming
// it: noted down for good. While nothing waits, this does nothing.
void settleAccount(const QString &account);

} // namespace EarlierWork

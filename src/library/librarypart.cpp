/*
 * Passes the ownership question to the store's shared ProjectAccess and returns its answer.
 */
#include "library/librarypart.h"

#include "library/projectaccess.h"

bool LibraryPart::isProjectClaimedBySession(const QString &projectId) const
{
    return m_access.isProjectClaimedBySession(projectId);
}

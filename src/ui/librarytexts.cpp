#include <QtGlobal>

// Texts that the credential-store library and Qt's text-editing commands
// show through the application's translator. They have no tr() call in this
// program, so they are listed here for the catalogue's extraction to keep
// them; nothing reads this array.
namespace {

[[maybe_unused]] const char *const kLibraryTexts[] = {
    QT_TRANSLATE_NOOP("QKeychain::Job", "Access to keychain denied"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "No keyring daemon"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "Already unlocked"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "No such keyring"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "Bad arguments"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "I/O error"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "Cancelled"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "Keyring already exists"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "No match"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "Unknown error"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "D-Bus is not running"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "Could not open wallet: %1; %2"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "No keychain service available"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "Entry not found"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "Unsupported entry type 'Map'"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "Could not determine data type: %1; %2"),
    QT_TRANSLATE_NOOP("QKeychain::Job", "Unknown kwallet entry type '%1'"),
    QT_TRANSLATE_NOOP("CopyAction", "Copy"),
    QT_TRANSLATE_NOOP("CutAction", "Cut"),
    QT_TRANSLATE_NOOP("DeleteAction", "Delete"),
    QT_TRANSLATE_NOOP("PasteAction", "Paste"),
    QT_TRANSLATE_NOOP("RedoAction", "Redo"),
    QT_TRANSLATE_NOOP("SelectAllAction", "Select All"),
    QT_TRANSLATE_NOOP("UndoAction", "Undo"),
};

} // namespace

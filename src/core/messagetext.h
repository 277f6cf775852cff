#pragma once

#include <QString>

// Error texts from elsewhere (Qt's errorString(), a store, a server) end with
// a full stop or without one. These helpers let such a text sit in a message
// of ours so that the message reads as whole sentences either way.
namespace MessageText {

// The text without the full stops it may end with, to sit inside a sentence
// of ours that ends with its own.
QString clause(const QString &text);

// The text as a sentence of its own: a full stop is added when it ends
// without a sentence end. Empty stays empty.
QString sentence(const QString &text);

} // namespace MessageText

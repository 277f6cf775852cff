#pragma once

#include <stdexcept>
#include <string>

namespace tex {

// Thrown for a formula that cannot be typeset and for unusable resources;
// callers show the raw LaTeX instead.
class TeXException : public std::runtime_error
{
public:
    explicit TeXException(const std::string &message)
        : std::runtime_error(message)
    { }
};

} // namespace tex

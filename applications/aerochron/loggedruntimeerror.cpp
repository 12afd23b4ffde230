#include "applications/aerochron/loggedruntimeerror.h"

#include <cerrno>
#include <iostream>

LoggedRuntimeError::LoggedRuntimeError(const std::string& message) : std::runtime_error(message)
{
    // The callers report errno with this and look at it again later: writing must not change it.
    const int savedErrno = errno;
    std::cerr << message << std::endl;
    errno = savedErrno;
}

#pragma once
// A broken guarantee of a successful assessment. Only the Python call guard
// catches it and turns it into the BaseException-derived internal error.
#include <stdexcept>
#include <string>

namespace tovik {

class InternalError : public std::runtime_error {
public:
    explicit InternalError(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] inline void internal_stop(const std::string& message) { throw InternalError(message); }

}  // namespace tovik

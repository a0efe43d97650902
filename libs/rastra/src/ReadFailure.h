#pragma once
// How the readers stop on bad input: a failure carrying the result code and a message, thrown from
// deep inside a reader and caught once at its entry, where it becomes the ReadResult.
#include <string>
#include <utility>

namespace rastra {

struct ReadFailure {
    int code;
    std::string message;
};

[[noreturn]] inline void failWith(int code, std::string message) {
    throw ReadFailure{code, std::move(message)};
}

} // namespace rastra

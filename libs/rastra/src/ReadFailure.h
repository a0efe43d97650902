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

// A reader's entry: runs its body; a failure thrown inside becomes the result's code and message,
// with the input line reached.
template <class Result, class Body, class Line>
Result runReader(Body body, Line line) {
    Result r;
    try {
        body();
    } catch (const ReadFailure& f) {
        r.code = f.code;
        r.message = f.message;
        r.line = line();
    }
    return r;
}

} // namespace rastra

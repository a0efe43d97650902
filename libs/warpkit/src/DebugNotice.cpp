/*
 * Keeps one handler and its user pointer as a pair behind a mutex. Registration replaces the pair,
 * and each message goes to a copy of it, or to standard error when no handler is set.
 */
#include "DebugNotice.h"

#include "warpkit/Warpkit.h"

#include <cstdio>
#include <mutex>

namespace {

struct Registration {
    WarpkitNoticeHandler handler = nullptr;
    void* user = nullptr;
};

std::mutex& registrationMutex() {
    static std::mutex m;
    return m;
}

Registration& registration() {
    static Registration r;
    return r;
}

} // namespace

namespace warpkit {

void ShowMessageInfo(const char* utf8Text) noexcept {
    const char* text = utf8Text ? utf8Text : "";
    Registration current;
    {
        // The lock covers only the copy, so a handler may block or register another handler
        // without deadlock.
        std::lock_guard<std::mutex> lock(registrationMutex());
        current = registration();
    }
    if (current.handler) {
        current.handler(text, current.user);
        return;
    }
    std::fprintf(stderr, "Debug Message: %s\n", text);
}

} // namespace warpkit

extern "C" WARPKIT_API void WarpkitSetNoticeHandler(WarpkitNoticeHandler handler, void* user) {
    std::lock_guard<std::mutex> lock(registrationMutex());
    registration() = Registration{handler, handler ? user : nullptr};
}

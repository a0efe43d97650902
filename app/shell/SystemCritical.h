#pragma once
// Keep-awake guard: while IsCritical is true the session neither sleeps nor blanks the screen
// (an inhibit request on the desktop's screen-saver bus service). Where no session bus exists the
// request is a logged no-op.
#include <cstdint>

namespace qor {

class TSystemCritical {
public:
    ~TSystemCritical();
    bool IsCritical() const { return FCritical; }
    // Setting the value it already has does nothing.
    void SetIsCritical(bool on);
    // Whether an inhibit cookie is held (for tests and the log).
    bool Inhibited() const { return FCookie != 0; }

private:
    bool FCritical = false;
    uint32_t FCookie = 0;
};

} // namespace qor

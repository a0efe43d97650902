#pragma once
// Delivery of the library's blocking "Debug Message" notices to the host's handler.

namespace warpkit {

// Hands one message to the registered handler (or standard error) and returns when it is dismissed.
// Never throws.
void ShowMessageInfo(const char* utf8Text) noexcept;

} // namespace warpkit

#pragma once
// Why a router connection did not open or went away, coded as one phrase: no such port, refused, timed
// out, the other side closed it, and so on. The phrase is chosen from the router's status record (error
// code and the system's error number) and names what was asked for.
#include "fanlink/fanlink.h"
#include "shell/Result.h"

#include <QString>

namespace qor {

// target: the port, "host:port", server port or "VID:PID" the connection was asked for.
TError RouteFailureReason(const RouteStatusInfo& info, const QString& target);

} // namespace qor

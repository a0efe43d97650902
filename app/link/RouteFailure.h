#pragma once
// Why a router connection did not open or went away, as one phrase in the operator's language: no
// such port, refused, timed out, the other side closed it, and so on. The phrase is built from the
// router's status record (error code and the system's error number) and names what was asked for.
#include "fanlink/fanlink.h"

#include <QString>

namespace qor {

// target: the port, "host:port", server port or "VID:PID" the connection was asked for.
QString RouteFailureReason(const RouteStatusInfo& info, const QString& target);

} // namespace qor

// The TCP client and server transports behind openTcp.
#pragma once

#include "RouteConfig.h"
#include "RouteHandle.h"

namespace fanlink {

// Each returns the handle, reporting the outcome (failed flag set on failure).
RouteHandle* openTcpClient(RouteHandle* h, const TcpConfig& cfg);
RouteHandle* openTcpServer(RouteHandle* h, const TcpConfig& cfg);

} // namespace fanlink

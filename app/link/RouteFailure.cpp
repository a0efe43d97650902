/*
 * Turns a router status record into one error phrase that names the target. The router's error
 * code is looked at first; for serial opens, TCP connects, binds and receives the system's error
 * number then refines it. An empty optional from the helpers means that no precise phrase fits,
 * and RouteFailureReason falls back to a general one. Nothing is kept between calls.
 */
#include "link/RouteFailure.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace qor {

namespace {

std::optional<TError> say(const char* id, const QString& target) {
    return TError(QLatin1String(id), {target});
}

std::optional<TError> serialOpen(int sysError, const QString& target) {
    // ENOENT means the device name is missing, ENODEV and ENXIO that no device stands behind it;
    // to the operator these are the same. ENOTTY means the name opened but is not a terminal
    // device.
    switch (sysError) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return say("Route_no_such_port_s", target);
    case EBUSY:
        return say("Route_port_busy_s", target);
    case EACCES:
    case EPERM:
        return say("Route_port_denied_s", target);
    case ENOTTY:
        return say("Route_not_a_serial_port_s", target);
    default:
        return std::nullopt;
    }
}

std::optional<TError> tcpConnect(int sysError, const QString& target) {
    switch (sysError) {
    case ECONNREFUSED:
        return say("Route_refused_s", target);
    case ETIMEDOUT:
        return say("Route_timed_out_s", target);
    case EHOSTUNREACH:
    case ENETUNREACH:
        return say("Route_unreachable_s", target);
    default:
        return std::nullopt;
    }
}

std::optional<TError> specific(const RouteStatusInfo& info, const QString& target) {
    switch (info.error) {
    case ROUTE_ERR_COM_OPEN:
        return serialOpen(info.sysError, target);
    // A rejected configuration string reads the same for every transport, so the three codes share
    // a phrase.
    case ROUTE_ERR_COM_CONFIG:
    case ROUTE_ERR_TCP_CONFIG:
    case ROUTE_ERR_HID_CONFIG:
        return say("Route_config_not_understood_s", target);
    case ROUTE_ERR_COM_READ:
        return say("Route_line_hung_up_s", target);
    case ROUTE_ERR_TCP_CONNECT:
        return tcpConnect(info.sysError, target);
    case ROUTE_ERR_TCP_BIND:
        // Other bind errors go to the general phrase: EACCES, for instance, is then reported with
        // the system's own text.
        return info.sysError == EADDRINUSE ? say("Route_port_in_use_s", target) : std::nullopt;
    case ROUTE_ERR_TCP_PEER_CLOSED:
        return say("Route_peer_closed_s", target);
    case ROUTE_ERR_TCP_RECV:
        return info.sysError == ECONNRESET ? say("Route_peer_reset_s", target) : std::nullopt;
    case ROUTE_ERR_HID_NOT_FOUND:
        return say("Route_hid_not_found_s", target);
    case ROUTE_ERR_HID_READ:
        return say("Route_hid_removed_s", target);
    // Without an error code the event decides; an event not listed here ends in the general
    // phrase.
    case ROUTE_ERR_NONE:
        // A plain close from the far end: the peer hung up, the server's client left.
        if (info.event == ROUTE_EV_TCP_CLOSED)
            return say("Route_peer_closed_s", target);
        if (info.event == ROUTE_EV_SERVER_CLIENT_GONE)
            return say("Route_client_left_s", target);
        if (info.event == ROUTE_EV_HID_CLOSED)
            return say("Route_hid_removed_s", target);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

TError RouteFailureReason(const RouteStatusInfo& info, const QString& target) {
    if (std::optional<TError> known = specific(info, target))
        return *known;
    // Anything else: the router's code and the system's own words.
    const QString system =
        info.sysError > 0 ? QString::fromLocal8Bit(std::strerror(info.sysError)) : QStringLiteral("-");
    // The argument order must match the placeholders in the phrase: text, number, text. An error
    // number of 0 or less shows as "-", because the system's text for 0 would speak of success.
    return TError(QStringLiteral("Route_failed_s_d_s"), {target, int(info.error), system});
}

} // namespace qor

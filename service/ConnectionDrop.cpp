#include "ConnectionDrop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <optional>
#include <string>

namespace parlo {

namespace {

std::optional<int> portOf(int fd, bool peer)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto *generic = reinterpret_cast<sockaddr *>(&address);
    const int result = peer ? ::getpeername(fd, generic, &length) : ::getsockname(fd, generic, &length);
    if (result != 0)
        return std::nullopt;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    return std::nullopt;
}

} // namespace

bool dropConnection(int localPort, int remotePort)
{
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception &) {
            continue;
        }
        if (portOf(fd, true) == remotePort && portOf(fd, false) == localPort) {
            // Shutting down rather than closing: the HTTP library still owns the descriptor
            // and closes it itself; its answer then goes nowhere.
            ::shutdown(fd, SHUT_RDWR);
            return true;
        }
    }
    return false;
}

} // namespace parlo

#include "ConnectionDrop.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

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

// The descriptor of the connection between the two loopback ports.
std::optional<int> socketOf(int localPort, int remotePort)
{
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception &) {
            continue;
        }
        if (portOf(fd, true) == remotePort && portOf(fd, false) == localPort)
            return fd;
    }
    return std::nullopt;
}

} // namespace

bool dropConnection(int localPort, int remotePort)
{
    const auto fd = socketOf(localPort, remotePort);
    if (!fd)
        return false;
    // Shutting down rather than closing: the HTTP library still owns the descriptor and
    // closes it itself; its answer then goes nowhere.
    ::shutdown(*fd, SHUT_RDWR);
    return true;
}

bool resetConnection(int localPort, int remotePort)
{
    const auto fd = socketOf(localPort, remotePort);
    if (!fd)
        return false;
    // A reset throws away whatever the client has not acknowledged yet, so wait (briefly:
    // on loopback this is immediate) until the send queue is empty.
    for (int attempt = 0; attempt < 200; ++attempt) {
        int unsent = 0;
        if (::ioctl(*fd, SIOCOUTQ, &unsent) != 0 || unsent == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Dissolving the association of a TCP socket aborts it with a reset; the HTTP library
    // still owns the descriptor and closes it itself.
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    ::connect(*fd, &unspecified, sizeof unspecified);
    return true;
}

} // namespace parlo

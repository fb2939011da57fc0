// The service's UDP socket: POSIX sockets, a listener thread, and the hand-over of each
// datagram to the main thread's Qt event loop.
#include "platform/udp_server.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/errors.h"
#include "common/text.h"

namespace zendra::platform {

namespace {

OSError os_error(int code, const std::string& what) {
    return OSError(code, utf8_to_utf16(what + ": " + std::strerror(code)));
}

class PosixUdpServer final : public UdpServer {
public:
    explicit PosixUdpServer(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw os_error(errno, "socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            int code = errno;
            ::close(fd_);
            throw os_error(code, "Could not bind socket to UDP port " + std::to_string(port));
        }
        // Wakes the listener from its wait for a datagram when the server is destroyed.
        stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
        if (stop_fd_ < 0) {
            int code = errno;
            ::close(fd_);
            throw os_error(code, "eventfd");
        }
        context_ = new QObject;
        context_->moveToThread(QCoreApplication::instance()->thread());
    }

    ~PosixUdpServer() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        handled_.notify_all();
        const std::uint64_t one = 1;
        // Cannot fail: the counter is far from its limit.
        [[maybe_unused]] ssize_t written = ::write(stop_fd_, &one, sizeof one);
        if (listener_.joinable()) listener_.join();
        // On the main thread: a hand-over still queued goes with its context.
        delete context_;
        ::close(stop_fd_);
        ::close(fd_);
    }

    void start(ReadHandler handler) override {
        handler_ = std::move(handler);
        listener_ = std::thread([this] { listen(); });
    }

    void send(std::u16string_view host, std::uint16_t port,
              const std::vector<std::uint8_t>& data) override {
        sockaddr_in to = resolve(host, port);
        if (data.empty()) return;
        if (::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to) < 0) {
            throw os_error(errno, "sendto");
        }
    }

private:
    static sockaddr_in resolve(std::u16string_view host, std::uint16_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        std::string name = utf16_to_utf8(host);
        if (::inet_pton(AF_INET, name.c_str(), &to.sin_addr) == 1) return to;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
        if (rc != 0 || found == nullptr) {
            throw OSError(rc, utf8_to_utf16("Could not resolve host \"" + name +
                                            "\": " + ::gai_strerror(rc)));
        }
        to.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
        return to;
    }

    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    void listen() {
        // One byte more than the buffer tells a datagram that is too large.
        std::vector<std::uint8_t> buffer(udp_buffer_size + 1);
        while (!stopping()) {
            // Sleeps until a datagram comes or the server is destroyed.
            pollfd p[] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            if (::poll(p, 2, -1) <= 0 || p[1].revents != 0) continue;
            sockaddr_in from{};
            socklen_t from_size = sizeof from;
            ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
            // Errors (such as the refusal a report to a closed port brings back), empty
            // and oversized datagrams are dropped whole.
            if (n <= 0 || static_cast<std::size_t>(n) > udp_buffer_size) continue;
            char ip[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
            hand_over(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n),
                      UdpPeer{utf8_to_utf16(ip), ntohs(from.sin_port)});
        }
    }

    // Runs the handler on the main thread and waits until it has returned (or the server
    // is being destroyed, in which case the queued call is dropped with its context).
    void hand_over(std::vector<std::uint8_t> data, UdpPeer peer) {
        auto done = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            context_,
            [this, done, data = std::move(data), peer] {
                try {
                    handler_(data, peer);
                } catch (...) {
                    // An error of the handler ends the handling of this one datagram.
                }
                std::lock_guard lock(mutex_);
                *done = true;
                handled_.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock lock(mutex_);
        handled_.wait(lock, [&] { return *done || stopping_; });
    }

    int fd_ = -1;
    int stop_fd_ = -1;
    QObject* context_ = nullptr;
    ReadHandler handler_;
    std::thread listener_;
    std::mutex mutex_;
    std::condition_variable handled_;
    bool stopping_ = false;
};

}  // namespace

std::unique_ptr<UdpServer> make_udp_server(std::uint16_t port) {
    return std::make_unique<PosixUdpServer>(port);
}

}  // namespace zendra::platform

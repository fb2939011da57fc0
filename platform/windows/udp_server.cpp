// The service's UDP socket on Winsock: a listener thread that sleeps on the socket's read
// event and on a stop event (so it neither polls nor lingers at the end), and the hand-over
// of each datagram to the main thread, waited for before the next one is received.
#include "platform/udp_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "common/errors.h"
#include "common/text.h"
#include "platform/windows/main_thread.h"
#include "platform/windows/winsock.h"

namespace zendra::platform {
namespace {

using windows::socket_error_text;

// What the listener and the calls it queued on the main thread share; it outlives the
// server while such a call is still queued.
struct HandOver {
    std::mutex mutex;
    std::condition_variable handled;
    bool stopping = false;
    UdpServer::ReadHandler handler;  // cleared when the server goes
};

class WinsockUdpServer final : public UdpServer {
public:
    explicit WinsockUdpServer(std::uint16_t port) {
        windows::start_winsock();
        socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (socket_ == INVALID_SOCKET) {
            const int code = WSAGetLastError();
            throw OSError(code, socket_error_text("socket", code));
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        // Without this, Winsock would let a second program share the port.
        BOOL exclusive = TRUE;
        setsockopt(socket_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
        if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int code = WSAGetLastError();
            closesocket(socket_);
            throw OSError(
                code, socket_error_text("Could not bind socket to UDP port " + std::to_string(port),
                                        code));
        }
        readable_ = WSACreateEvent();
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (readable_ == WSA_INVALID_EVENT || stop_ == nullptr ||
            WSAEventSelect(socket_, readable_, FD_READ) != 0) {
            const int code = WSAGetLastError();
            close_handles();
            throw OSError(code, socket_error_text("WSAEventSelect", code));
        }
    }

    ~WinsockUdpServer() override {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stopping = true;
            shared_->handler = nullptr;
        }
        shared_->handled.notify_all();
        SetEvent(stop_);
        if (listener_.joinable()) listener_.join();
        close_handles();
    }

    void start(ReadHandler handler) override {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->handler = std::move(handler);
        }
        listener_ = std::thread([this] { listen(); });
    }

    void send(std::u16string_view host, std::uint16_t port,
              const std::vector<std::uint8_t>& data) override {
        sockaddr_in to = resolve(host, port);
        if (data.empty()) return;
        for (;;) {
            if (::sendto(socket_, reinterpret_cast<const char*>(data.data()),
                         static_cast<int>(data.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to) != SOCKET_ERROR) {
                return;
            }
            const int code = WSAGetLastError();
            // The socket is non-blocking for the listener's event; a full send buffer only
            // means a short wait.
            if (code != WSAEWOULDBLOCK) throw OSError(code, socket_error_text("sendto", code));
            Sleep(1);
        }
    }

private:
    static sockaddr_in resolve(std::u16string_view host, std::uint16_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        const std::string name = utf16_to_utf8(host);
        if (::inet_pton(AF_INET, name.c_str(), &to.sin_addr) == 1) return to;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
        if (rc != 0 || found == nullptr) {
            throw OSError(rc, socket_error_text("Could not resolve host \"" + name + "\"", rc));
        }
        to.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
        return to;
    }

    void close_handles() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        socket_ = INVALID_SOCKET;
        if (readable_ != WSA_INVALID_EVENT) WSACloseEvent(readable_);
        readable_ = WSA_INVALID_EVENT;
        if (stop_ != nullptr) CloseHandle(stop_);
        stop_ = nullptr;
    }

    void listen() {
        // One byte more than the buffer tells a datagram that is too large.
        std::vector<std::uint8_t> buffer(udp_buffer_size + 1);
        const HANDLE waits[2] = {stop_, readable_};
        for (;;) {
            const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            if (woken != WAIT_OBJECT_0 + 1) return;  // stop, or the handles are gone
            WSANETWORKEVENTS events;
            WSAEnumNetworkEvents(socket_, readable_, &events);
            // Every datagram waiting now; the read event comes again for later ones.
            for (;;) {
                if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
                sockaddr_in from{};
                int from_size = sizeof from;
                const int n = ::recvfrom(socket_, reinterpret_cast<char*>(buffer.data()),
                                         static_cast<int>(buffer.size()), 0,
                                         reinterpret_cast<sockaddr*>(&from), &from_size);
                if (n == SOCKET_ERROR) {
                    // Nothing more to read; any other error (WSAEMSGSIZE for an oversized
                    // datagram, the reset a report to a closed port brings back) drops that
                    // one datagram.
                    if (WSAGetLastError() == WSAEWOULDBLOCK) break;
                    continue;
                }
                if (n <= 0 || static_cast<std::size_t>(n) > udp_buffer_size) continue;
                char ip[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
                hand_over(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n),
                          UdpPeer{utf8_to_utf16(ip), ntohs(from.sin_port)});
            }
        }
    }

    // Runs the handler on the main thread and waits until it has returned (or the server
    // is being destroyed, in which case the queued call finds no handler any more).
    void hand_over(std::vector<std::uint8_t> data, UdpPeer peer) {
        auto done = std::make_shared<bool>(false);
        windows::post_to_main_thread(
            [shared = shared_, done, data = std::move(data), peer = std::move(peer)] {
                ReadHandler handler;
                {
                    std::lock_guard lock(shared->mutex);
                    handler = shared->handler;
                }
                try {
                    if (handler) handler(data, peer);
                } catch (...) {
                    // An error of the handler ends the handling of this one datagram.
                }
                std::lock_guard lock(shared->mutex);
                *done = true;
                shared->handled.notify_all();
            });
        std::unique_lock lock(shared_->mutex);
        shared_->handled.wait(lock, [&] { return *done || shared_->stopping; });
    }

    SOCKET socket_ = INVALID_SOCKET;
    WSAEVENT readable_ = WSA_INVALID_EVENT;
    HANDLE stop_ = nullptr;
    std::shared_ptr<HandOver> shared_ = std::make_shared<HandOver>();
    std::thread listener_;
};

}  // namespace

std::unique_ptr<UdpServer> make_udp_server(std::uint16_t port) {
    return std::make_unique<WinsockUdpServer>(port);
}

}  // namespace zendra::platform

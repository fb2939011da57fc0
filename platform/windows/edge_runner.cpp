// The edge runner on Windows: each run's reading thread starts the program in a job object
// of its own, with its standard output and standard error on one pipe that the thread reads
// with overlapped I/O, so that it can wait for output, the program's end and a stop request
// (an event) at once. A stop kills the program and what it started; a program that ends by
// itself leaves its children running. The runs and the stop contract are the shared ones of
// edge_run.h.
#include "platform/edge_runner.h"

#include <windows.h>
#include <bcrypt.h>

#include <string>
#include <vector>

#include "common/errors.h"
#include "platform/edge_run.h"
#include "platform/service_framework.h"
#include "platform/windows/child_process.h"
#include "platform/windows/handle.h"
#include "platform/windows/system_error.h"

namespace zendra::platform {
namespace {

using windows::ChildProcess;
using windows::Handle;

// A pipe name that no other program can know beforehand: 128 bits from the system's
// random number generator. A name made of the process id and a counter could be created
// first by any program on the computer, and the edge would then never start. Empty when the
// generator fails.
std::wstring unguessable_pipe_name() {
    unsigned char bits[16];
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, bits, sizeof bits, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return {};
    constexpr wchar_t digits[] = L"0123456789abcdef";
    std::wstring name = L"\\\\.\\pipe\\zendra-output-";
    for (const unsigned char bit : bits) {
        name += digits[bit >> 4];
        name += digits[bit & 15];
    }
    return name;
}

// An access list that admits the account the service runs as, and no other: no other user
// of the computer may open the pipe, even should the name become known.
class OwnAccountOnly {
public:
    OwnAccountOnly() = default;
    OwnAccountOnly(const OwnAccountOnly&) = delete;
    OwnAccountOnly& operator=(const OwnAccountOnly&) = delete;

    bool make() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<char> user(size);
        const bool got =
            size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
        CloseHandle(token);
        if (!got) return false;
        // The entry takes a copy of the account's identifier.
        const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
        acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
        const auto acl = reinterpret_cast<ACL*>(acl_.data());
        return InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
               AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ | GENERIC_WRITE, sid) &&
               InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
    }

    SECURITY_ATTRIBUTES* attributes() {
        attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
        return &attributes_;
    }

private:
    std::vector<char> acl_;  // the descriptor points into it
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// The reading end of the program's output: a named pipe opened for overlapped reads (an
// anonymous pipe cannot be waited on together with other events), and its writing end,
// inheritable, for the program. The pipe is ours alone: a name nobody can guess, created as
// its first instance (a pipe of that name made by someone else fails the creation rather
// than be joined), closed to other accounts and to other computers.
struct OutputPipe {
    Handle read;
    Handle write;

    // Empty when the pipe is made; otherwise why not, for the event log.
    std::u16string open() {
        const std::wstring name = unguessable_pipe_name();
        if (name.empty()) return u"The system's random number generator failed.";
        OwnAccountOnly access;
        if (!access.make()) return windows::error_text_or_number(GetLastError());
        HANDLE server = CreateNamedPipeW(
            name.c_str(),
            PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
            65536, 0, access.attributes());
        if (server == INVALID_HANDLE_VALUE) return windows::error_text_or_number(GetLastError());
        read.reset(server);
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        write.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        return write.valid() ? u"" : windows::error_text_or_number(GetLastError());
    }
};

// One overlapped read after another from the pipe.
class PipeReader {
public:
    enum class State { data, pending, closed };

    explicit PipeReader(HANDLE pipe)
        : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        overlapped_.hEvent = event_.get();
    }
    ~PipeReader() { cancel(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    bool ready() const { return event_.valid(); }
    HANDLE pipe() const { return pipe_; }
    HANDLE event() const { return event_.get(); }
    const char* data() const { return buffer_; }
    std::size_t size() const { return size_; }

    // How the read begun or finished last stands: its bytes are in the buffer, it is still
    // going (only then is the event worth waiting for), or nothing more comes (also before
    // the first read and after a cancel).
    State state() const { return state_; }

    State begin() {
        ResetEvent(event_.get());
        DWORD count = 0;
        if (ReadFile(pipe_, buffer_, sizeof buffer_, &count, &overlapped_)) return got(count);
        return state_ = GetLastError() == ERROR_IO_PENDING ? State::pending : State::closed;
    }

    // Without waiting: how the read begun last has ended, or that it has not yet.
    State finish() {
        DWORD count = 0;
        if (GetOverlappedResult(pipe_, &overlapped_, &count, FALSE)) return got(count);
        return state_ = GetLastError() == ERROR_IO_INCOMPLETE ? State::pending : State::closed;
    }

    // A read still going is called off; returns once the system no longer uses the buffer.
    void cancel() {
        if (state_ != State::pending) return;
        CancelIoEx(pipe_, &overlapped_);
        DWORD count = 0;
        GetOverlappedResult(pipe_, &overlapped_, &count, TRUE);
        state_ = State::closed;
    }

private:
    State got(DWORD count) {
        size_ = count;
        return state_ = State::data;
    }

    HANDLE pipe_;
    Handle event_;
    OVERLAPPED overlapped_{};
    State state_ = State::closed;
    char buffer_[4096];
    std::size_t size_ = 0;
};

class WindowsRun final : public EdgeRun {
public:
    WindowsRun(std::u16string command_line, EdgeRunner::NewLineHandler on_new_line,
               EdgeRunner::TerminatedHandler on_terminated)
        : EdgeRun(std::move(command_line), std::move(on_new_line), std::move(on_terminated)),
          stop_requested_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!stop_requested_.valid()) {
            throw OSError(static_cast<int>(GetLastError()),
                          u"The edge runner cannot create its stop event.");
        }
    }

    void request_stop() override { SetEvent(stop_requested_.get()); }

private:
    bool read_program(const std::u16string& command_line) override {
        ChildProcess child;
        OutputPipe pipe;
        // The service reports nothing of an edge that does not start: the event log is the
        // one place where such a failure of the service's own shows.
        if (const std::u16string failure = pipe.open(); !failure.empty()) {
            log_event_error(u"The edge cannot be started: its output pipe cannot be created. " +
                            failure);
            return false;
        }
        PipeReader reader(pipe.read.get());
        if (!reader.ready()) {
            log_event_error(u"The edge cannot be started: its output pipe cannot be read. " +
                            windows::error_text_or_number(GetLastError()));
            return false;
        }
        const bool started = windows::start_child(command_line, pipe.write.get(), u"", child);
        // Only the program holds the writing end now: its end closes the pipe.
        pipe.write.reset();
        if (!started) return false;
        read_output(reader, child);
        return true;
    }

    bool stop_asked() const {
        return WaitForSingleObject(stop_requested_.get(), 0) == WAIT_OBJECT_0;
    }

    // Reads until the program has ended or a stop was asked for. A stop kills the program
    // and whatever it started; a program that ended by itself leaves its children running.
    void read_output(PipeReader& reader, ChildProcess& child) {
        reader.begin();
        for (;;) {
            while (reader.state() == PipeReader::State::data) {
                report_output(reader.data(), reader.size());
                if (stop_asked()) break;
                reader.begin();
            }
            // Output first, then the end: no line is lost to the end.
            std::vector<HANDLE> waits{stop_requested_.get()};
            if (reader.state() == PipeReader::State::pending) waits.push_back(reader.event());
            waits.push_back(child.process());
            const DWORD woken = WaitForMultipleObjects(static_cast<DWORD>(waits.size()),
                                                       waits.data(), FALSE, INFINITE);
            const HANDLE which =
                woken - WAIT_OBJECT_0 < waits.size() ? waits[woken - WAIT_OBJECT_0] : nullptr;
            if (which == reader.event()) {
                reader.finish();
                continue;
            }
            if (which == child.process()) {
                child.leave_children();
                drain(reader);
            } else {
                child.kill();  // a stop, or a wait that failed
            }
            reader.cancel();
            return;
        }
    }

    // The program is gone: what it wrote before is still in the pipe. Reads only what is
    // there, and stops at a stop request.
    void drain(PipeReader& reader) {
        for (;;) {
            if (stop_asked()) return;
            if (reader.state() == PipeReader::State::data) {
                report_output(reader.data(), reader.size());
                reader.begin();
                continue;
            }
            if (reader.state() == PipeReader::State::closed) return;
            if (reader.finish() != PipeReader::State::pending) continue;
            // A child left running may keep the pipe open: nothing waiting means done.
            DWORD waiting = 0;
            if (!PeekNamedPipe(reader.pipe(), nullptr, 0, nullptr, &waiting, nullptr) ||
                waiting == 0) {
                if (reader.finish() == PipeReader::State::pending) return;
                continue;
            }
            const HANDLE waits[2] = {stop_requested_.get(), reader.event()};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
            reader.finish();
        }
    }

    const Handle stop_requested_;
};

}  // namespace

std::unique_ptr<EdgeRunner> make_edge_runner() {
    return std::make_unique<SharedEdgeRunner>(
        [](std::u16string command_line, EdgeRunner::NewLineHandler on_new_line,
           EdgeRunner::TerminatedHandler on_terminated) -> std::shared_ptr<EdgeRun> {
            return std::make_shared<WindowsRun>(std::move(command_line), std::move(on_new_line),
                                                std::move(on_terminated));
        });
}

}  // namespace zendra::platform

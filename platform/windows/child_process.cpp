#include "platform/windows/child_process.h"

#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/program_path.h"
#include "platform/windows/wide_text.h"

namespace zendra::platform::windows {
namespace {

// The program's full path: a bare name lives beside the running program.
std::wstring program_of(std::u16string_view command_line) {
    const std::vector<std::u16string> words = split_command_line(command_line);
    if (words.empty() || words.front().empty()) return {};
    const std::u16string& program = words.front();
    if (program.find_first_of(u"\\/:") != std::u16string::npos) return to_wide(program);
    const std::u16string self = program_file_path();
    return to_wide(self.substr(0, self.find_last_of(u"\\/") + 1) + program);
}

// Breakaway is allowed because Windows 7 has no nested jobs: there, a program in our job
// cannot put a child into a job of its own unless it starts that child outside ours with
// CREATE_BREAKAWAY_FROM_JOB, which the system refuses without this limit. Only children
// started that way leave; silent breakaway would instead take every child out of the job,
// and with them out of reach of the kill at the time limit or at a stop.
constexpr DWORD kLeaveAlone = JOB_OBJECT_LIMIT_BREAKAWAY_OK;

bool set_job_limits(HANDLE job, DWORD flags) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = flags;
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits) != 0;
}

// A job that kills what is in it once its last handle is closed, also when the service
// itself dies; null when the system gives none, and the program is then killed alone.
HANDLE make_job() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    if (!set_job_limits(job, kLeaveAlone | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

class AttributeList {
public:
    explicit AttributeList(std::vector<HANDLE>& inherited) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return;
        }
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                       nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~AttributeList() {
        if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
    }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

ChildProcess::~ChildProcess() {
    if (process_ != nullptr) CloseHandle(process_);
    if (job_ != nullptr) CloseHandle(job_);
}

void ChildProcess::kill() {
    if (job_ != nullptr) TerminateJobObject(job_, 1);
    if (process_ == nullptr) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
}

void ChildProcess::leave_children() {
    // Without the kill-on-close limit, closing the job leaves what is in it running. Should
    // the system refuse to lift it, the children go with the job as the destructor closes it.
    if (job_ != nullptr && set_job_limits(job_, kLeaveAlone)) {
        CloseHandle(job_);
        job_ = nullptr;
    }
}

bool start_child(std::u16string_view command_line, HANDLE output,
                 std::u16string_view current_directory, ChildProcess& child) {
    const std::wstring program = program_of(command_line);
    if (program.empty()) return false;
    std::wstring line = to_wide(command_line);
    const std::wstring folder = to_wide(current_directory);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    DWORD flags =
        CREATE_NO_WINDOW | NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
    HANDLE nothing_to_read = INVALID_HANDLE_VALUE;
    std::vector<HANDLE> inherited;
    if (output != nullptr) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        nothing_to_read = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inheritable, OPEN_EXISTING, 0, nullptr);
        if (nothing_to_read == INVALID_HANDLE_VALUE) return false;
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = nothing_to_read;
        startup.StartupInfo.hStdOutput = output;
        startup.StartupInfo.hStdError = output;
        inherited = {nothing_to_read, output};
    }
    // Only the handles meant for this program are inherited, even while other threads
    // start programs of their own.
    AttributeList attributes(inherited);
    if (!inherited.empty() && attributes.get() != nullptr) {
        startup.lpAttributeList = attributes.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessW(
        program.c_str(), line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE, flags,
        nullptr, folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &started);
    if (nothing_to_read != INVALID_HANDLE_VALUE) CloseHandle(nothing_to_read);
    if (!ok) return false;
    child.job_ = make_job();
    if (child.job_ != nullptr && !AssignProcessToJobObject(child.job_, started.hProcess)) {
        CloseHandle(child.job_);
        child.job_ = nullptr;
    }
    child.process_ = started.hProcess;
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    return true;
}

}  // namespace zendra::platform::windows

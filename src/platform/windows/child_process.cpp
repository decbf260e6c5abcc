/*
 * Runs a program until it ends or a deadline passes, and collects its standard output and error
 * through one pipe. runProgram builds a quoted command line, starts the process with the pipe's
 * write end, and lets a second thread read while the calling thread waits for the process. The
 * order matters: this process's own write end is closed before the reading starts, and the
 * collector is joined before its output is used.
 */
#include "platform/child_process.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/windows/windows_api.h"

namespace qorvex {
namespace internal {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The first call measures and the second converts. A text that cannot be measured comes back
// empty.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
    return text;
}

// One argument as the C runtime's parser reads it back: in quotes, with the
// backslashes before a quote (and before the closing one) doubled.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: two for the backslash itself, one to escape
        // the quote. Before other characters backslashes stay as they are.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // An argument ending in one backslash gets two here. A single one would escape the closing
    // quote and run this argument into the next.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::string describeExitCode(DWORD code) {
    // The longest text, a ten-digit exit status, takes 22 characters and the terminating zero.
    char text[32];
    // Exceptions that end a process (0xC0000005 and the like) read best in hex.
    if (code >= 0xC0000000u) {
        std::snprintf(text, sizeof text, "exit code 0x%08lX", static_cast<unsigned long>(code));
    } else {
        std::snprintf(text, sizeof text, "exit status %lu", static_cast<unsigned long>(code));
    }
    return text;
}

// Only the pipe's write end goes to the program, not every inheritable
// handle of this process (its sockets among them).
class InheritOnly {
public:
    explicit InheritOnly(HANDLE handle) : handle_(handle) {
        SIZE_T size = 0;
        // Without a list this call only reports the size needed, so its failure is expected and
        // not checked.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_ = std::make_unique<unsigned char[]>(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return;
        }
        // The list keeps the address of handle_, not its value. The member must therefore live as
        // long as the list, and the object must not be copied.
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_, sizeof handle_, nullptr,
                                       nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    ~InheritOnly() {
        if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
    }
    // nullptr when the list could not be set up. runProgram then starts the program without it,
    // and every inheritable handle is passed on.
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

private:
    HANDLE handle_;
    std::unique_ptr<unsigned char[]> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& args, std::chrono::steady_clock::time_point deadline) {
    ProgramRun run;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        run.ending = "pipe failed";
        return run;
    }
    const Handle reader(readEnd);
    Handle writer(writeEnd);
    // CreatePipe made both ends inheritable, but the read end is for this process alone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    std::wstring line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += L' ';
        appendQuoted(line, wide(arg));
    }
    const InheritOnly inherit(writeEnd);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = writeEnd;
    startup.StartupInfo.hStdError = writeEnd;
    startup.lpAttributeList = inherit.list();
    PROCESS_INFORMATION started{};
    const DWORD flags = inherit.list() != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0;
    // With no application name given, the system takes the program from the first quoted argument.
    // The line is passed as data() because CreateProcessW may write to it.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup.StartupInfo,
                        &started)) {
        run.ending = "cannot start the program: error " + std::to_string(GetLastError());
        return run;
    }
    const Handle process(started.hProcess);
    // Closing the handle does not end the program's thread; it is simply not needed here.
    CloseHandle(started.hThread);
    // The program's copy is now the only write end: the reads end when it
    // ends.
    writer.reset();

    std::string output;
    // Reading has to go on while the program runs: once the pipe is full, its writes would block
    // and it could not end before the deadline. The thread borrows output and readEnd, which stay
    // valid until the join below.
    std::thread collector([&output, readEnd] {
        char chunk[4096];
        DWORD size = 0;
        try {
            while (ReadFile(readEnd, chunk, sizeof chunk, &size, nullptr) && size > 0) output.append(chunk, size);
        } catch (...) {
            // Out of memory: the output so far is what there is to report.
        }
    });
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline 5 ms in the past gives 0, a mere look at the process, where the cast of -5 would
    // give a wait of weeks.
    const DWORD wait = static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    run.finished = WaitForSingleObject(process.get(), wait) == WAIT_OBJECT_0;
    if (!run.finished) {
        TerminateProcess(process.get(), 1);
        // TerminateProcess only starts the ending, so the exit code is not final until this wait
        // returns.
        WaitForSingleObject(process.get(), INFINITE);
    }
    collector.join();
    run.output = std::move(output);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    // finished decides first: a program that ends by itself with 0 just after the wait ran out
    // still counts as killed.
    run.exitedWithZero = run.finished && code == 0;
    run.ending = run.finished ? describeExitCode(code) : "killed at the deadline";
    return run;
}

}  // namespace internal
}  // namespace qorvex

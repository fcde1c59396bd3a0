// Running the watch's --exec program on Windows, and the console's stop requests.
#include "platform/Program.h"
#include "platform/win32/Win32.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace tovra {

namespace {

// One argument quoted as the C runtime's parser reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
    // An argument with no whitespace or quote goes in bare. An empty argument is quoted as "", or
    // it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote. Before one they are doubled, plus one more to
        // escape the quote: a\"b becomes a\\\"b, which the parser reads back as a\"b. Elsewhere
        // they go in unchanged.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Set and cleared by StopRequests; read on the console's control thread.
void (*g_onStop)() = nullptr;

// TRUE marks the event handled, so the default handler does not end the process. Without a
// callback, or for logoff and shutdown, the event passes on.
BOOL WINAPI OnConsoleControl(DWORD kind) {
    if (g_onStop != nullptr &&
        (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT || kind == CTRL_CLOSE_EVENT)) {
        g_onStop();
        return TRUE;
    }
    return FALSE;
}

} // namespace

// Each argument is converted to UTF-16, quoted and joined with spaces. The program gets input on a
// pipe as its stdin, and its stdout and stderr both go to this process's stderr. Exit or stop is
// polled every 20 ms; once started, Exited is set and ExitStatus comes from GetExitCodeProcess.
ProgramEnd RunProgram(const std::vector<std::string>& argv, std::string_view input,
                      const std::atomic<bool>& stop, int graceMs) {
    ProgramEnd end;
    if (argv.empty()) {
        end.StartError = ERROR_INVALID_PARAMETER;
        return end;
    }
    std::wstring line;
    for (const std::string& arg : argv) {
        if (!line.empty()) {
            line += L' ';
        }
        AppendQuoted(line, Wide(arg));
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        end.StartError = static_cast<int>(GetLastError());
        return end;
    }
    // Only the read end is inherited. If the child held the write end, its stdin would never reach
    // end of input.
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                       nullptr, nullptr, &startup, &process);
    const DWORD startError = started ? 0 : GetLastError();
    // The parent's copy of the read end is closed whether or not the start succeeded.
    CloseHandle(readEnd);
    if (!started) {
        CloseHandle(writeEnd);
        end.StartError = static_cast<int>(startError);
        return end;
    }
    CloseHandle(process.hThread);
    // The alert is small: the pipe's buffer takes it whole.
    DWORD written = 0;
    WriteFile(writeEnd, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    // Closing the write end is what gives the child end of input; the write's result is not
    // checked.
    CloseHandle(writeEnd);
    for (;;) {
        if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) {
            break;
        }
        if (stop.load()) {
            // Abandoned is set even when the child then ends within graceMs. Otherwise it is
            // killed with status 1 and waited for.
            end.Abandoned = true;
            if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(graceMs)) !=
                WAIT_OBJECT_0) {
                TerminateProcess(process.hProcess, 1);
                WaitForSingleObject(process.hProcess, INFINITE);
            }
            break;
        }
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    end.Exited = true;
    end.ExitStatus = static_cast<int>(status);
    return end;
}

// Nothing is saved on Windows; saved_ stays null.
struct StopRequests::Saved {};

StopRequests::StopRequests(void (*onStop)()) : saved_(nullptr) {
    // g_onStop is a single global: a second instance replaces the first one's callback, and either
    // destructor clears it.
    g_onStop = onStop;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopRequests::~StopRequests() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_onStop = nullptr;
}

bool IsFileGoneError(int error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace tovra

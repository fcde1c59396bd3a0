/*
 * Provides the per-user side of the platform layer on Windows: folders taken from environment
 * variables, a secret read from the console, and files opened and written for appending.
 * Environment text is converted from UTF-16 to UTF-8, with trailing separators trimmed. The secret
 * is read from the console device with echo off, and the console's mode is restored before
 * returning. Appending opens a disk file with append-only access and full sharing, then wraps it
 * in a C runtime descriptor that AppendToFile and FlushToDisk use through its HANDLE.
 */
#include "platform/UserFiles.h"

#include "platform/win32/Win32.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdlib>

namespace tovra {

namespace {

std::string Utf8Of(const wchar_t* text) {
    if (text == nullptr || text[0] == L'\0') {
        return {};
    }
    // With length -1 the count includes the NUL, so 1 or less means nothing to convert; the NUL is
    // then dropped.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back(); // the terminating NUL
    return utf8;
}

std::string FolderOf(const wchar_t* variable) {
    std::string folder = Utf8Of(_wgetenv(variable));
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) {
        folder.pop_back();
    }
    return folder;
}

} // namespace

std::string HomeFolder() {
    return FolderOf(L"USERPROFILE");
}

std::string UserConfigFolder() {
    return FolderOf(L"APPDATA");
}

std::string NetrcPath() {
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "\\_netrc";
}

std::optional<std::string> ReadSecretFromTerminal(std::string_view prompt, int* error) {
    auto fail = [&](int number) -> std::optional<std::string> {
        if (error != nullptr) {
            *error = number;
        }
        return std::nullopt;
    };
    // The console device is opened directly, so this works even when stdin is redirected. Having
    // no console is reported as error 0.
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return fail(0);
    }
    // Output is optional; without it no prompt or closing newline is written.
    HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD saved = 0;
    if (!GetConsoleMode(input, &saved)) {
        CloseHandle(input);
        if (output != INVALID_HANDLE_VALUE) {
            CloseHandle(output);
        }
        return fail(0);
    }
    if (output != INVALID_HANDLE_VALUE) {
        const std::wstring text = Wide(prompt);
        DWORD written = 0;
        WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    // Line and processed input stay on, so Ctrl+C still acts; echo is taken off so the secret is
    // not shown.
    SetConsoleMode(input, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                              ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::wstring line;
    bool ended = false;
    int readError = 0;
    for (;;) {
        wchar_t c = 0;
        DWORD got = 0;
        // Reads one character at a time. CR is dropped and LF ends the line. Characters past 4096
        // are discarded, while reading goes on up to the LF.
        if (!ReadConsoleW(input, &c, 1, &got, nullptr)) {
            readError = static_cast<int>(GetLastError());
            break;
        }
        if (got == 0) {
            break;
        }
        if (c == L'\n') {
            ended = true;
            break;
        }
        if (c != L'\r' && line.size() < 4096) {
            line.push_back(c);
        }
    }
    // The saved mode is restored on every path before anything is returned.
    SetConsoleMode(input, saved);
    if (output != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        // With echo off the user's Enter was not shown, so a newline is written here.
        WriteConsoleW(output, L"\r\n", 2, &written, nullptr);
        CloseHandle(output);
    }
    CloseHandle(input);
    // Ending without an LF, at end of input or on error, gives nullopt; readError is 0 at end of
    // input.
    if (!ended) {
        return fail(readError);
    }
    return Utf8Of(line.c_str());
}

FileHandle OpenForAppending(const std::string& path, bool create, int* error) {
    // FILE_APPEND_DATA without write-data access sends every write to the current end of the file,
    // even while others append. OPEN_ALWAYS creates the file when create is set.
    HANDLE handle =
        CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error != nullptr) {
            *error = static_cast<int>(GetLastError());
        }
        return FileHandle();
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        if (error != nullptr) {
            *error = ERROR_INVALID_FUNCTION;
        }
        return FileHandle();
    }
    // From here the descriptor owns the handle; if no descriptor can be made, the handle is closed
    // here.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        if (error != nullptr) {
            *error = ERROR_TOO_MANY_OPEN_FILES;
        }
        return FileHandle();
    }
    return FileHandle(fd);
}

bool AppendToFile(int fd, std::string_view bytes, int* error) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    while (!bytes.empty()) {
        // Chunks are capped at 1 << 30 because the count is a 32-bit DWORD; partial writes loop on
        // the remainder.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) {
            if (error != nullptr) {
                *error = static_cast<int>(GetLastError());
            }
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

bool FlushToDisk(int fd, int* error) {
    // Flushes through the descriptor's HANDLE; the descriptor stays open.
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) {
        if (error != nullptr) {
            *error = static_cast<int>(GetLastError());
        }
        return false;
    }
    return true;
}

} // namespace tovra

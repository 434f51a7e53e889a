#include "host/system/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>

#include "host/system/file_system.h"
#include "host/system/host_internal_win32.h"

// After windows.h, whose types they use.

namespace {

// A pipe whose reader has closed it: ERROR_NO_DATA, or ERROR_BROKEN_PIPE once the reading end is
// gone altogether; Wine gives ERROR_PIPE_NOT_CONNECTED for a POSIX pipe it was handed as standard
// output.
bool isGoneReaderReason(DWORD reason)
{
    return reason == ERROR_NO_DATA || reason == ERROR_BROKEN_PIPE ||
           reason == ERROR_PIPE_NOT_CONNECTED;
}

// A console, told from other character devices (NUL, a serial port), which the C runtime's
// _isatty counts as terminals too.
bool isConsole(DWORD standardHandle)
{
    const HANDLE handle = GetStdHandle(standardHandle);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

ConsoleWrite writeConsoleText(StandardStream stream, const std::string& text, TextEncoding encoding,
                              std::string& error)
{
    // The handle the C library writes the stream to, so the text goes where the stream's bytes
    // would have gone.
    std::FILE* const file = stream == StandardStream::Output ? stdout : stderr;
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || console == nullptr ||
        GetFileType(console) != FILE_TYPE_CHAR || GetConsoleMode(console, &mode) == 0)
        return ConsoleWrite::NotAConsole;
    // What the C library still holds was written before this text.
    std::fflush(file);
    if (text.empty()) return ConsoleWrite::Written;
    const UINT codePage = encoding == TextEncoding::Utf8 ? CP_UTF8 : CP_ACP;
    const int length =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        error = systemMessage(GetLastError());
        return ConsoleWrite::Failed;
    }
    std::vector<wchar_t> wide(static_cast<std::size_t>(length));
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    // A console takes a limited amount at once (64 KiB on older systems).
    constexpr std::size_t kPiece = 8192;
    for (std::size_t done = 0; done < wide.size();) {
        const DWORD piece = static_cast<DWORD>(std::min(kPiece, wide.size() - done));
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + done, piece, &written, nullptr) || written == 0) {
            error = systemMessage(GetLastError());
            return ConsoleWrite::Failed;
        }
        done += written;
    }
    return ConsoleWrite::Written;
}

bool systemNamesAreUtf8()
{
    return GetACP() == CP_UTF8;
}

bool standardErrorIsTerminal()
{
    return isConsole(STD_ERROR_HANDLE);
}

bool standardOutputIs(const std::string& path)
{
    // Only a disk file has an identity to compare; a console or a pipe has no name to give.
    BY_HANDLE_FILE_INFORMATION output{};
    if (!GetFileInformationByHandle(GetStdHandle(STD_OUTPUT_HANDLE), &output)) return false;
    FileStamp named;
    return stampOf(path, named) && named.volume == output.dwVolumeSerialNumber &&
           named.index == ((std::uint64_t{output.nFileIndexHigh} << 32) | output.nFileIndexLow);
}

bool standardOutputAppends()
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    LARGE_INTEGER position{};
    return GetFileType(output) == FILE_TYPE_DISK &&
           SetFilePointerEx(output, LARGE_INTEGER{}, &position, FILE_CURRENT) &&
           position.QuadPart > 0;
}

bool standardInputIsTerminal()
{
    return isConsole(STD_INPUT_HANDLE);
}

bool standardOutputIsTerminal()
{
    return isConsole(STD_OUTPUT_HANDLE);
}

bool standardOutputIsPipe()
{
    return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
}

void prepareStandardOutput()
{
    _setmode(_fileno(stdout), _O_BINARY);
}

WriteResult writeStandardOutput(const void* bytes, std::size_t count, std::string& error)
{
    if (writeAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes, count)) return WriteResult::Written;
    const DWORD reason = GetLastError();
    if (isGoneReaderReason(reason)) return WriteResult::ReaderGone;
    error = systemMessage(reason);
    return WriteResult::Failed;
}

bool readerHasGone(int error)
{
    // The C runtime gives EINVAL for some of them; the system's own reason is still there.
    return error == EPIPE || isGoneReaderReason(GetLastError());
}

void endForGoneReader()
{
    constexpr int kAsAPosixShellShowsSigpipe = 141;
    std::exit(kAsAPosixShellShowsSigpipe);
}

void keepFreedMemoryForReuse()
{
    // The Windows heap keeps freed blocks for reuse by itself.
}

unsigned usableProcessors()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count > 0 ? count : 1;
}

std::uint64_t memoryThisProcessCanHold()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
    // The process's own addresses (2 GiB for most 32-bit programs) and the system's commit limit.
    return std::min<std::uint64_t>(status.ullTotalVirtual, status.ullTotalPageFile);
}

#include "host/system/file_system.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "host/system/host_internal_win32.h"
// After windows.h, whose types they use.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

namespace {

// What path itself is, as a handle to it would show: with no access asked, so neither sharing
// nor permissions stand in the way, and with backup semantics, without which a directory
// cannot be opened. Links are followed.
HANDLE openForLooking(const std::string& path)
{
    return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// text in the ANSI code page into out; false when the code page lacks one of its letters, which
// are then '?' in out. No best fit: a letter changed into a look-alike would name another file.
bool toCodePage(const wchar_t* text, int length, std::string& out)
{
    if (length == 0) {
        out.clear();
        return true;
    }
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, length, nullptr, 0,
                                         nullptr, &usedDefault);
    if (size <= 0) return false;
    out.assign(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, length, out.data(), size, nullptr,
                        &usedDefault);
    return usedDefault == FALSE;
}

FileStamp stampFrom(const BY_HANDLE_FILE_INFORMATION& information)
{
    FileStamp stamp;
    stamp.volume = information.dwVolumeSerialNumber;
    stamp.index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    stamp.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    stamp.modified = static_cast<std::int64_t>(
        (std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
        information.ftLastWriteTime.dwLowDateTime);
    return stamp;
}

// "U+3042": a character as Unicode numbers it.
std::string codePointName(std::uint32_t codePoint)
{
    char name[16];
    std::snprintf(name, sizeof(name), "U+%04X", static_cast<unsigned>(codePoint));
    return name;
}

// The characters of name that the ANSI code page cannot hold, each once, in the order they come:
// "U+3042, U+30B3".
std::string charactersOutsideTheCodePage(const wchar_t* name)
{
    std::vector<std::uint32_t> found;
    for (const wchar_t* next = name; *next != L'\0';) {
        // A character beyond the first 65536 is a pair of UTF-16 units.
        const bool pair =
            next[0] >= 0xD800 && next[0] <= 0xDBFF && next[1] >= 0xDC00 && next[1] <= 0xDFFF;
        const int units = pair ? 2 : 1;
        std::string ignored;
        if (!toCodePage(next, units, ignored)) {
            const std::uint32_t codePoint = pair ? 0x10000 +
                                                       ((std::uint32_t{next[0]} - 0xD800) << 10) +
                                                       (std::uint32_t{next[1]} - 0xDC00)
                                                 : std::uint32_t{next[0]};
            if (std::find(found.begin(), found.end(), codePoint) == found.end())
                found.push_back(codePoint);
        }
        next += units;
    }
    std::string names;
    for (const std::uint32_t codePoint : found)
        names += (names.empty() ? "" : ", ") + codePointName(codePoint);
    return names;
}

// Why name cannot reach the host whole, or empty when it can.
std::string refusalOf(const wchar_t* name)
{
    // Shown as the code page gives it, which is how the host would have seen it: each character
    // it cannot hold is a '?', which no Windows name holds otherwise, and is named after it.
    std::string shown;
    if (toCodePage(name, static_cast<int>(std::wcslen(name)), shown)) return {};
    const std::string outside = charactersOutsideTheCodePage(name);
    return "the name '" + shown + "' has letters that the system's code page (" +
           std::to_string(GetACP()) + ") cannot hold: " + outside +
           (outside.find(',') == std::string::npos ? ", shown as '?'" : ", each shown as '?'") +
           "; the plug-in takes names in that code page only, so rename the file or folder";
}

// Opens path for reading without ever waiting, and takes what was opened only when it is a
// file on a disk. Opened: handle is the caller's to close and information describes it.
OpenResult openRegularHandle(const std::string& path, HANDLE& handle,
                             BY_HANDLE_FILE_INFORMATION& information, std::string& reason)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (isMissingReason(code)) return OpenResult::Missing;
    } else if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return OpenResult::NotAFile;
    }
    // Shared for writing and deleting too: a renderer may be writing the series meanwhile.
    handle = CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (isMissingReason(code)) return OpenResult::Missing;
        reason = systemMessage(code);
        return OpenResult::Unreadable;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        return OpenResult::NotAFile;
    }
    return OpenResult::Opened;
}

}  // namespace

std::size_t fileNameStart(const std::string& path)
{
    std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == '/' || path[i] == '\\') start = i + 1;
    return start;
}

char preferredSeparator()
{
    return '\\';
}

PathKind pathKind(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return isMissingReason(GetLastError()) ? PathKind::Missing : PathKind::Other;
    // The attributes are the link's own; what it leads to shows through a handle.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const HANDLE target = openForLooking(path);
        if (target == INVALID_HANDLE_VALUE)
            return isMissingReason(GetLastError()) ? PathKind::Missing : PathKind::Other;
        BY_HANDLE_FILE_INFORMATION information{};
        const bool known = GetFileInformationByHandle(target, &information) != 0;
        CloseHandle(target);
        if (!known) return PathKind::Other;
        attributes = information.dwFileAttributes;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Directory;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::Other;
    return PathKind::RegularFile;
}

OpenResult openRegularFile(const std::string& path, std::FILE*& file, FileStamp& stamp,
                           std::string& reason)
{
    file = nullptr;
    HANDLE handle = INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION information{};
    const OpenResult result = openRegularHandle(path, handle, information, reason);
    if (result != OpenResult::Opened) return result;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        reason = "cannot be opened";
        return OpenResult::Unreadable;
    }
    file = _fdopen(fd, "rb");
    if (file == nullptr) {
        _close(fd);
        reason = "cannot be opened";
        return OpenResult::Unreadable;
    }
    stamp = stampFrom(information);
    return OpenResult::Opened;
}

OpenResult readFileStart(const std::string& path, unsigned char* bytes, std::size_t count,
                         std::size_t& got, FileStamp& stamp, std::string& reason)
{
    got = 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION information{};
    const OpenResult result = openRegularHandle(path, handle, information, reason);
    if (result != OpenResult::Opened) return result;
    while (got < count) {
        const std::size_t left = count - got;
        DWORD read = 0;
        if (!ReadFile(handle, bytes + got,
                      left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left), &read, nullptr) ||
            read == 0)
            break;
        got += read;
    }
    CloseHandle(handle);
    stamp = stampFrom(information);
    return OpenResult::Opened;
}

bool stampOf(const std::string& path, FileStamp& stamp)
{
    // Folders and files in use answer too.
    const HANDLE handle = openForLooking(path);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (known) stamp = stampFrom(information);
    return known;
}

bool pathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isSymbolicLink(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return false;
    // Other reparse points (files kept in the cloud, deduplicated files) are the files themselves.
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return IsReparseTagNameSurrogate(found.dwReserved0);
}

bool resolveLinks(const std::string& path, std::string& resolved, std::string& error)
{
    const HANDLE target = openForLooking(path);
    if (target == INVALID_HANDLE_VALUE) {
        error = systemMessage(GetLastError());
        return false;
    }
    // Asked for in UTF-16, so a letter the code page lacks is noticed instead of becoming '?'.
    std::vector<wchar_t> full(32768);
    const DWORD length =
        GetFinalPathNameByHandleW(target, full.data(), static_cast<DWORD>(full.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const DWORD reason = GetLastError();
    CloseHandle(target);
    if (length == 0 || length >= full.size()) {
        error = systemMessage(length == 0 ? reason : ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::wstring name(full.data(), length);
    // The answer is in the \\?\ form; the host's other names are not.
    constexpr wchar_t kUncPrefix[] = L"\\\\?\\UNC\\";
    constexpr wchar_t kLocalPrefix[] = L"\\\\?\\";
    if (name.compare(0, std::size(kUncPrefix) - 1, kUncPrefix) == 0)
        name = L"\\\\" + name.substr(std::size(kUncPrefix) - 1);
    else if (name.compare(0, std::size(kLocalPrefix) - 1, kLocalPrefix) == 0)
        name = name.substr(std::size(kLocalPrefix) - 1);
    if (!toCodePage(name.c_str(), static_cast<int>(name.size()), resolved)) {
        error = "it leads to a name with letters that the system's code page (" +
                std::to_string(GetACP()) + ") cannot hold";
        return false;
    }
    return true;
}

bool fileSize(const std::string& path, std::uint64_t& size)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return true;
}

bool renameReplacing(const std::string& from, const std::string& to, std::string& error)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = systemMessage(GetLastError());
    return false;
}

RenameResult renameKeeping(const std::string& from, const std::string& to, std::string& error)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return RenameResult::Renamed;
    const DWORD reason = GetLastError();
    if (reason == ERROR_ALREADY_EXISTS || reason == ERROR_FILE_EXISTS)
        return RenameResult::NameTaken;
    error = systemMessage(reason);
    return RenameResult::Failed;
}

std::size_t longestPath()
{
    return MAX_PATH - 1;
}

bool flushToDisk(const std::string& path, std::string& error)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = systemMessage(GetLastError());
        return false;
    }
    const bool flushed = FlushFileBuffers(file) != 0;
    if (!flushed) error = systemMessage(GetLastError());
    CloseHandle(file);
    return flushed;
}

bool flushFolderToDisk(const std::string&, std::string&)
{
    return true;
}

bool copyPermissions(const std::string& from, const std::string& to, std::string& error)
{
    const DWORD source = GetFileAttributesA(from.c_str());
    const DWORD target = GetFileAttributesA(to.c_str());
    if (source == INVALID_FILE_ATTRIBUTES || target == INVALID_FILE_ATTRIBUTES ||
        !SetFileAttributesA(to.c_str(), (target & ~DWORD{FILE_ATTRIBUTE_READONLY}) |
                                            (source & FILE_ATTRIBUTE_READONLY))) {
        error = systemMessage(GetLastError());
        return false;
    }
    return true;
}

bool removeFile(const std::string& path)
{
    return DeleteFileA(path.c_str()) != 0;
}

bool listFolder(const std::string& folder, std::vector<std::string>& names,
                const std::function<bool()>& stopNow)
{
    std::string pattern = folder.empty() ? "." : folder;
    if (pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if (stopNow && stopNow()) break;
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
}

std::string textAsUtf8(const std::string& text)
{
    if (text.empty()) return text;
    const int wideLength =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wideLength <= 0) return text;
    std::vector<wchar_t> wide(static_cast<std::size_t>(wideLength));
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        wideLength);
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return text;
    std::string converted(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, converted.data(), length, nullptr,
                        nullptr);
    return converted;
}

std::string executablePath()
{
    std::vector<char> buffer(32768);
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) return {};
    return std::string(buffer.data(), length);
}

std::string namesOutsideTheCodePage()
{
    // The C runtime made argv from the ANSI command line, where such letters are already lost;
    // the UTF-16 one still has them.
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string refusal;
    if (arguments != nullptr) {
        for (int i = 1; i < count && refusal.empty(); ++i) refusal = refusalOf(arguments[i]);
        LocalFree(arguments);
    }
    if (!refusal.empty()) return refusal;
    // The plug-in beside the host is found through the host's own path.
    std::vector<wchar_t> self(32768);
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length > 0 && length < self.size()) return refusalOf(self.data());
    return {};
}

#pragma once

// Names, files and folders as the system has them, in its own character set (the ANSI code
// page on Windows, bytes on POSIX), as the plug-in is handed them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Where the file name starts in path, as this system splits paths: after the last '/' on
// POSIX; on Windows after the last '/' or '\\' or a drive's colon.
std::size_t fileNameStart(const std::string& path);

// The separator this system puts between a folder and a name: '/' on POSIX, '\\' on Windows.
char preferredSeparator();

// folder and name joined as one path, by the separator folder already uses, or else by this
// system's own, so that a path in a message has one kind of separator; none is added after a
// separator, or after a drive's colon on Windows, and "" stays the current folder.
std::string joinedPath(const std::string& folder, const std::string& name);

// The folder part of path as this system splits it, separator kept, so that the folder and a
// name joined to it make a path again ("" for a bare name).
inline std::string folderOf(const std::string& path)
{
    return path.substr(0, fileNameStart(path));
}

// The extension of path's file name, its dot included, or "" when it has none: a name that
// only starts with a dot (".png") has none. The name is cut as this system splits paths.
std::string extensionOf(const std::string& path);

// text with its ASCII capitals made small, so extensions compare in any letter case.
std::string asciiLowerCase(std::string text);

// Whether name ends in ".png", in any letter case.
bool endsInPng(const std::string& name);

enum class PathKind { Missing, RegularFile, Directory, Other };

// What path names, links followed. Names are in the system's character set, as the plug-in
// is handed them; every function below takes them so and never reads them as another encoding.
PathKind pathKind(const std::string& path);

// What a file is and how it stands: the file itself (device and inode on POSIX, volume serial
// and file index on Windows), its size and its last change. Two stamps of one name that differ
// mean the file was replaced or changed in between.
struct FileStamp {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's own units

    bool sameFile(const FileStamp& other) const
    {
        return volume == other.volume && index == other.index;
    }
    bool operator==(const FileStamp& other) const
    {
        return sameFile(other) && size == other.size && modified == other.modified;
    }
};

enum class OpenResult { Opened, Missing, NotAFile, Unreadable };

// Opens path for reading in binary mode without ever waiting: a FIFO, a device or a directory
// under the name is NotAFile, whatever it became since it was last looked at, as the kind is
// taken from the open file. Opened: file is the caller's to close and stamp describes it.
// Unreadable: reason is the system's.
OpenResult openRegularFile(const std::string& path, std::FILE*& file, FileStamp& stamp,
                           std::string& reason);

// Reads up to `count` bytes from the start of the regular file at path into bytes, with no more
// than one open and one look at what was opened, and no stream: what a host looks at in each
// frame's file. Results as openRegularFile's; Opened: got is how many bytes there were, fewer at
// the end of the file or where it cannot be read on, and stamp describes the file.
OpenResult readFileStart(const std::string& path, unsigned char* bytes, std::size_t count,
                         std::size_t& got, FileStamp& stamp, std::string& reason);

// The stamp of what path names, links followed; false when there is nothing to look at.
bool stampOf(const std::string& path, FileStamp& stamp);

// True when path itself exists, a link to nothing counting too.
bool pathExists(const std::string& path);

// True when path itself is a symbolic link (on Windows also another name-surrogate reparse
// point, such as a junction), whatever it leads to.
bool isSymbolicLink(const std::string& path);

// The absolute path of what path leads to, every link on the way resolved, in resolved;
// false, with the system's reason in error, when that cannot be told.
bool resolveLinks(const std::string& path, std::string& resolved, std::string& error);

// The size in bytes of the file at path, links followed; false when it cannot be told.
bool fileSize(const std::string& path, std::uint64_t& size);

// Renames from to to, replacing a file to names; false, with the system's reason in error,
// when that fails. On Windows the rename is on the disk when it returns (write-through).
bool renameReplacing(const std::string& from, const std::string& to, std::string& error);

enum class RenameResult { Renamed, NameTaken, Failed };

// Renames from to to only while nothing stands under to, in one step the system makes whole
// (renameat2 with RENAME_NOREPLACE on Linux, or a hard link and the old name removed where the
// file system refuses that; MoveFileEx without replacing on Windows, written through). NameTaken
// when something stands under to, which is then untouched, as is from; Failed, with the system's
// reason in error, otherwise. Only on a file system that takes neither way is the name looked
// at first and the rename made after it, with the moment between them open to another writer.
RenameResult renameKeeping(const std::string& from, const std::string& to, std::string& error);

// Puts what the system holds of the regular file at path on the disk (fsync, FlushFileBuffers);
// false, with the system's reason in error, when that fails.
bool flushToDisk(const std::string& path, std::string& error);

// Puts folder's entries on the disk, so a rename in it outlives a crash (fsync of the folder);
// nothing to do on Windows, whose renames are written through. "" is the current folder.
bool flushFolderToDisk(const std::string& folder, std::string& error);

// The most bytes a path may have in the calls the host makes: MAX_PATH less its end (259) on
// Windows, whose narrow calls take no longer ones, and PATH_MAX less its end on POSIX.
std::size_t longestPath();

// Gives the file to the permissions of the file from (its mode on POSIX, its read-only
// attribute on Windows); false, with the system's reason in error, when that fails.
bool copyPermissions(const std::string& from, const std::string& to, std::string& error);

// Removes the file at path (a link itself, not what it leads to); false when that fails.
bool removeFile(const std::string& path);

// The names in folder ("" is the current one), in the system's character set, without "." and
// "..". False when the folder cannot be listed.
// stopNow, when given, is asked between names; once it says true the listing ends there, with
// the names so far, and returns true.
bool listFolder(const std::string& folder, std::vector<std::string>& names,
                const std::function<bool()>& stopNow = {});

// text, in the character set the system hands names in (UTF-8 or any bytes on POSIX, the ANSI
// code page on Windows), as UTF-8. Bytes that are no UTF-8 on POSIX are left for the JSON
// writer to replace.
std::string textAsUtf8(const std::string& text);

// The full path of the running executable; empty when the system cannot tell.
std::string executablePath();

// Empty when every name the host was given on its command line and its own path reach it
// whole; otherwise why one does not, as a message naming it. On Windows the host gets its
// arguments in the ANSI code page, which may lack letters of a name (and then gives another
// letter or '?'); on POSIX names are bytes, and this is always empty.
std::string namesOutsideTheCodePage();

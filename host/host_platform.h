#pragma once

// What the host does differently on each system: loading a plug-in module, finding the host's
// own file, standard streams, starting ffmpeg behind a pipe and cleaning up on an interrupt.
// Nothing here keeps state between calls except the objects it returns and the little an
// interrupt handler needs: the temporary file to remove and the child to end.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A loaded module (a shared object or a DLL). Unloads it when destroyed.
class PluginModule {
public:
    // Loads the file at path, which is always taken as a path (a bare name is a file in the
    // current directory), never as a name for the system's library search. loaded() tells
    // whether it worked and error() gives the system's reason.
    explicit PluginModule(const std::string& path);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    bool loaded() const { return module_ != nullptr; }
    const std::string& error() const { return error_; }

    // The address of an exported name, or nullptr. The caller gives it its real type.
    void* find(const char* name) const;

private:
    void* module_ = nullptr;
    std::string error_;
};

// The file name of the library the plug-in needs in its own folder ("libpng16.dll" on
// Windows, where the package puts it there), or nullptr where the system finds it.
const char* pluginCompanionLibrary();

// What the plug-in showed the user: a message box's caption and text on Windows, the caption
// and text of a "<caption>: <text>" line on standard error elsewhere.
struct PluginMessage {
    std::string caption;
    std::string text;
};

// Makes messages catchable from here on: on POSIX standard error becomes a stream that hands
// what a catching thread writes to its MessageCatch and passes everything else on to the real
// standard error unbuffered; on Windows nothing is needed. Call it on the main thread before
// other threads start; later calls do nothing.
void prepareMessageCatching();

// Catches, while it lives, what the plug-in shows the user on the calling thread: a message box
// is closed at once as if OK were pressed and its text taken; a line on standard error is taken
// instead of written. Other threads are not affected. One at a time per thread.
class MessageCatch {
public:
    MessageCatch();
    ~MessageCatch();
    MessageCatch(const MessageCatch&) = delete;
    MessageCatch& operator=(const MessageCatch&) = delete;

    // What was caught since the last take, in order.
    std::vector<PluginMessage> take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Where the file name starts in path, as this system splits paths: after the last '/' on
// POSIX; on Windows after the last '/' or '\\' or a drive's colon.
std::size_t fileNameStart(const std::string& path);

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
// when that fails.
bool renameReplacing(const std::string& from, const std::string& to, std::string& error);

// Removes the file at path (a link itself, not what it leads to); false when that fails.
bool removeFile(const std::string& path);

// The names in folder ("" is the current one), in the system's character set, without "." and
// "..". False when the folder cannot be listed.
bool listFolder(const std::string& folder, std::vector<std::string>& names);

// text, in the character set the system hands names in (UTF-8 or any bytes on POSIX, the ANSI
// code page on Windows), as UTF-8. Bytes that are no UTF-8 on POSIX are left for the JSON
// writer to replace.
std::string textAsUtf8(const std::string& text);

// The full path of the running executable; empty when the system cannot tell.
std::string executablePath();

// True when standard error is a terminal, so a progress line can be redrawn in place. A
// device that is no terminal (/dev/null, NUL) is none.
bool standardErrorIsTerminal();

// True when standard output is a terminal, where frame bytes would only garble the screen. A
// device that is no terminal (/dev/null, NUL) is none.
bool standardOutputIsTerminal();

// The processors this process may run on (its affinity mask), at least 1.
unsigned usableProcessors();

// What a user without ffmpeg does on this system, as the end of a sentence that starts
// "ffmpeg is not installed (no ffmpeg on PATH); ".
const char* ffmpegInstallAdvice();

// Empty when every name the host was given on its command line and its own path reach it
// whole; otherwise why one does not, as a message naming it. On Windows the host gets its
// arguments in the ANSI code page, which may lack letters of a name (and then gives another
// letter or '?'); on POSIX names are bytes, and this is always empty.
std::string namesOutsideTheCodePage();

// Asks the C library's allocator to keep freed memory for reuse. Every frame read allocates and
// frees a frame's worth of rows inside libpng; handing those pages back to the system and
// faulting them in again costs about a tenth of the time when many threads read at once.
void keepFreedMemoryForReuse();

// Puts standard output in binary mode (no newline translation) and makes a write to a closed
// pipe fail with an error instead of ending the process.
void prepareStandardOutput();

enum class WriteResult { Written, ReaderGone, Failed };

// Writes all bytes to standard output, past the C library's buffer. ReaderGone when standard
// output is a pipe whose reader has closed it (EPIPE; on Windows ERROR_NO_DATA,
// ERROR_BROKEN_PIPE or ERROR_PIPE_NOT_CONNECTED); Failed, with the system's reason in error,
// for any other failure.
WriteResult writeStandardOutput(const void* bytes, std::size_t count, std::string& error);

// Ends the host as a pipe's producer conventionally ends once its reader has gone: on POSIX by
// SIGPIPE with its default action, so a shell shows 141; on Windows, which has no such signal,
// with exit status 141 all the same. Call it with no other thread running.
[[noreturn]] void endForGoneReader();

// From this call on, an interrupt (SIGINT or SIGTERM; on Windows the console's Ctrl-C, Ctrl-Break
// and close events) ends the host after ending and waiting for the program startPipedProcess
// started and removing the file named to removeOnInterrupt. The host then ends as the system
// ends a program for that interrupt: on POSIX by the same signal with its default action (130
// for SIGINT, 143 for SIGTERM in a shell), on Windows with STATUS_CONTROL_C_EXIT (0xC000013A).
// A signal the host was started with ignored stays ignored. Call it on the main thread.
void cleanUpOnInterrupt();

// Names the file an interrupt removes, replacing the one named before; an empty path names
// none. Name a file before it can exist and stop naming it only once it is gone or renamed.
// False when the path is too long to be kept; nothing is named then.
bool removeOnInterrupt(const std::string& path);

// Returns at once, except on Windows while an interrupt is being handled on the system's thread
// for it: then it never returns, as the host is about to end. removeOnInterrupt and ending the
// child do the same, so no failure the interrupt causes is reported as an error meanwhile.
void stopIfInterrupted();

// A program started with its standard input on a pipe that this object writes; its standard
// output and error are the host's.
class PipedProcess {
public:
    virtual ~PipedProcess() = default;
    // Writes all bytes; false when the program has stopped reading.
    virtual bool write(const void* bytes, std::size_t count) = 0;
    // Closes the pipe, waits for the program and returns its exit status (-1 when it died
    // from a signal or could not be waited for). Called at most once.
    virtual int finish() = 0;
};

enum class StartResult { Started, NotFound, Failed };

// Starts argv[0], looked up on PATH, with the arguments as they are: no shell sees them.
// NotFound when no such program is on PATH; Failed (with the reason in error) otherwise.
StartResult startPipedProcess(const std::vector<std::string>& argv,
                              std::unique_ptr<PipedProcess>& process, std::string& error);

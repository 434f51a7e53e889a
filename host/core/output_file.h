#pragma once

// An output written under a temporary name in the final file's directory and renamed to the
// final name only when it is complete, so no failure leaves a partial file under that name.
// The temporary name is the one an interrupt removes (removeOnInterrupt) while it is in use.
// A symbolic link to a regular file is followed: the temporary file goes beside the file it
// names, which the rename replaces, and the link stays. What is no regular file (a device such
// as /dev/null, a FIFO, a link to either, a link to nothing yet) is written through, in place:
// replacing it by a rename would put a regular file where it stood. Standard output's own file,
// when the shell opened it to append, gets the output added at its end instead of replaced.

#include <string>

class TemporaryOutput {
public:
    // Picks a fresh temporary name beside finalPath (or the file its link names) that keeps its
    // extension, or finalPath itself when it is written through. Throws HostError when the
    // directory does not exist or the path is too long to keep.
    explicit TemporaryOutput(const std::string& finalPath);
    // Removes the temporary file unless commit succeeded.
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    const std::string& temporaryPath() const { return temporaryPath_; }
    // True when the output is written in place (a device, a FIFO), not under a temporary name.
    bool writesThrough() const { return writesThrough_; }
    // True when the output is what standard output is, so no status line may go there.
    bool isStandardOutput() const { return isStandardOutput_; }
    // True when the output is standard output's own regular file opened to be written at its
    // end (">>"): commit then adds the temporary file's bytes to standard output, and the file
    // keeps what it held.
    bool appendsToStandardOutput() const { return appends_; }
    // True when commit would replace a regular file that exists (finalPath, or the file its link
    // names); never for an output written through or for standard output.
    bool replacesAFile() const { return replacesAFile_; }

    // Puts the temporary file on the disk, gives it the permissions of the file it replaces and
    // renames it to the final name, its folder then put on the disk too. The rename replaces a
    // file only when replacingAgreed (-y), when replacesAFile was true (the command has asked)
    // or for standard output's own file; anything else that appeared under the name meanwhile
    // is kept, and HostError names it. Throws HostError when the temporary file is missing or
    // empty or a step fails; the final name is untouched by a failure before the rename. From
    // the rename on, an interrupt no longer ends the host: what it would stop is done. Nothing
    // to do when written through.
    void commit(bool replacingAgreed);

private:
    void appendToStandardOutput();

    std::string finalPath_;
    std::string temporaryPath_;
    std::string renameTo_;  // finalPath, or the regular file its link names
    bool writesThrough_ = false;
    bool isStandardOutput_ = false;
    bool appends_ = false;
    bool replacesAFile_ = false;
    bool committed_ = false;
};

// Says what was written, "wrote OUT: ...", once output is committed: on standard output, or on
// standard error after "qorix-host: " when OUT is standard output, so it never goes into the
// output. OUT is written by then, and the exit status says so whatever becomes of this line: a
// reader of standard output that has gone, or a write that fails, is said on standard error
// with the line instead of failing the command.
void sayWritten(const TemporaryOutput& output, const std::string& wrote);

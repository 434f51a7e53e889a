#pragma once

// An output written under a temporary name in the final file's directory and renamed to the
// final name only when it is complete, so no failure leaves a partial file under that name.
// The temporary name is the one an interrupt removes (removeOnInterrupt) while it is in use.

#include <string>

class TemporaryOutput {
public:
    // Picks a fresh temporary name beside finalPath that keeps its extension. Throws
    // HostError when the directory does not exist or the path is too long to keep.
    explicit TemporaryOutput(const std::string& finalPath);
    // Removes the temporary file unless commit succeeded.
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    const std::string& temporaryPath() const { return temporaryPath_; }
    const std::string& finalPath() const { return finalPath_; }

    // Renames the temporary file to the final name, replacing what was there. Throws
    // HostError when the temporary file is missing or empty or the rename fails.
    void commit();

private:
    std::string finalPath_;
    std::string temporaryPath_;
    bool committed_ = false;
};

#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of name inside the directory, as the 8-bit string a host would pass.
    std::string file(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// The path of name in folder, brought to exactly `length` bytes by "./" steps (and one more
// separator for an odd byte) before name. A long path can so name a file whose own path is
// short, and a file can exist whose name through the steps would be too long for a host.
// Throws std::invalid_argument when folder and name need more than `length` bytes already.
std::string pathOfLength(const std::filesystem::path& folder, const std::string& name,
                         std::size_t length);

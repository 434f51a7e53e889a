/*
 * Makes and removes a temporary directory for a test, and builds paths of an exact byte length.
 */
#include "scratch_dir.h"

#include <random>
#include <stdexcept>
#include <system_error>

ScratchDir::ScratchDir()
{
    std::random_device entropy;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("qorix-test-" + std::to_string(entropy()));
        std::error_code error;
        // A name already taken makes this return false without throwing, so the next attempt draws
        // another number.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch directory");
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::file(const std::string& name) const
{
    return (path_ / name).string();
}

std::string pathOfLength(const std::filesystem::path& folder, const std::string& name,
                         std::size_t length)
{
    std::string path = folder.string() + "/";
    if (path.size() + name.size() > length)
        throw std::invalid_argument("the folder leaves no room for " + name);
    // An odd shortfall takes one "/" first, then only "./" steps remain: 3 missing bytes become
    // "/" and "./", which leave the named file the same.
    while (path.size() + name.size() < length)
        path += (length - path.size() - name.size()) % 2 != 0 ? "/" : "./";
    return path + name;
}

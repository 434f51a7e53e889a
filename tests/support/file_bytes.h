#pragma once

// Whole files as bytes, for tests that make or spoil a file byte by byte. Needs no PNG library,
// so a program that must not load libpng can use it too.

#include <cstdint>
#include <filesystem>
#include <vector>

// The whole content of a file, and writing one; both throw std::runtime_error on failure.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

/*
 * Works on path text alone, without touching the disk; where a name starts comes from
 * fileNameStart, which each system defines for itself.
 */
#include "host/system/file_system.h"

std::string extensionOf(const std::string& path)
{
    const std::string name = path.substr(fileNameStart(path));
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
}

std::string joinedPath(const std::string& folder, const std::string& name)
{
    const std::size_t start = fileNameStart(folder);
    if (start == folder.size()) return folder + name;
    // The last separator is the one just before the folder's own name, if it has one.
    const char before = start > 0 ? folder[start - 1] : '\0';
    // In "C:out" on Windows the character before the name is the drive's colon, not a separator,
    // so the system's own is used.
    const char separator = before == '/' || before == '\\' ? before : preferredSeparator();
    return folder + separator + name;
}

std::string asciiLowerCase(std::string text)
{
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

bool endsInPng(const std::string& name)
{
    return name.size() >= 4 && asciiLowerCase(name.substr(name.size() - 4)) == ".png";
}

#include "file_system.h"

std::string extensionOf(const std::string& path)
{
    const std::string name = path.substr(fileNameStart(path));
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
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

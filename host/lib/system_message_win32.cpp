/*
 * Asks Windows for an error code's text and trims its end; a code without text is given by number.
 */
#include "host/system/host_internal_win32.h"

std::string systemMessage(DWORD code)
{
    char text[512] = {};
    // Ignoring inserts keeps a %1 as it stands, since no arguments are passed.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof(text), nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    if (message.empty()) message = "system error " + std::to_string(code);
    return message;
}

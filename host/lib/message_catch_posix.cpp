#include "host/lib/message_catch.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include "host/system/host_internal_posix.h"

namespace {

// The standard error that prepareMessageCatching put in place; set once, on the main thread.
struct MessageRouting {
    std::FILE* stream = nullptr;
};

MessageRouting messageRouting;

// What the catching thread's writes to standard error go to; null on every other thread.
thread_local std::string* caughtText = nullptr;

ssize_t routeWrite(void* /*cookie*/, const char* bytes, std::size_t size)
{
    if (caughtText != nullptr) {
        try {
            caughtText->append(bytes, size);
        } catch (...) {
            // Out of memory: the text is lost, but nothing may escape into the plug-in's call.
        }
        return static_cast<ssize_t>(size);
    }
    std::size_t done = 0;
    if (!writeAll(STDERR_FILENO, bytes, size, done))
        return done > 0 ? static_cast<ssize_t>(done) : -1;
    return static_cast<ssize_t>(size);
}

}  // namespace

bool messagesShowIcons()
{
    return false;
}

void prepareMessageCatching()
{
    if (messageRouting.stream != nullptr) return;
    cookie_io_functions_t functions{};
    functions.write = routeWrite;
    std::FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream == nullptr) return;
    // Unbuffered, so each write happens on the thread that made it, during its call.
    setvbuf(stream, nullptr, _IONBF, 0);
    std::fflush(stderr);
    // The plug-in writes its messages to the C library's stderr, which this process shares.
    stderr = stream;
    messageRouting.stream = stream;
}

struct MessageCatch::State {
    std::string text;
    std::string* previous = nullptr;
};

MessageCatch::MessageCatch() : state_(std::make_unique<State>())
{
    state_->previous = caughtText;
    caughtText = &state_->text;
}

MessageCatch::~MessageCatch()
{
    caughtText = state_->previous;
}

std::vector<PluginMessage> MessageCatch::take()
{
    std::vector<PluginMessage> messages;
    std::size_t start = 0;
    while (start < state_->text.size()) {
        auto end = state_->text.find('\n', start);
        if (end == std::string::npos) end = state_->text.size();
        const std::string line = state_->text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const auto colon = line.find(": ");
        if (colon == std::string::npos)
            messages.push_back({"", line});
        else
            messages.push_back({line.substr(0, colon), line.substr(colon + 2)});
    }
    state_->text.clear();
    return messages;
}

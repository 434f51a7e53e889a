#pragma once

// Catching what the plug-in shows the user (a message box on Windows, a line on standard error
// elsewhere), on the calling thread, so that no call into the plug-in waits for a user.

#include <memory>
#include <string>
#include <vector>

// What a message says of the call it came from, as the host reads its caption.
enum class MessageLevel { Warning, Error, Other };

// What the plug-in showed the user: a message box's caption and text on Windows, the caption
// and text of a "<caption>: <text>" line on standard error elsewhere.
struct PluginMessage {
    std::string caption;
    std::string text;
    // The box's icon style (0x10 error, 0x40 information); 0 where the system shows no icon.
    unsigned icon = 0;
    // Other as caught; the host sets it from the caption, which the plug-in's contract fixes.
    MessageLevel level = MessageLevel::Other;
};

// Whether this system's messages have icons (a box's), so that icon is worth looking at.
bool messagesShowIcons();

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

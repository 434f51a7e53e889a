#pragma once

// Catches what the plug-in shows the user while a capture is active, where the user would
// see it: the message box on Windows (answered at once with OK), standard error elsewhere.

#include <memory>
#include <string>
#include <vector>

struct CapturedMessage {
    std::string caption;
    std::string text;
    // The box's icon style (0x10 error, 0x40 information); 0 where the system shows no icon.
    unsigned icon = 0;
};

class MessageCapture {
public:
    MessageCapture();  // starts capturing on the calling thread
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    // Ends the capture and returns what was shown, in order.
    std::vector<CapturedMessage> stop();

    // Whether this system shows icons, so that tests check them where they exist.
    static bool showsIcons();

private:
    struct State;
    std::unique_ptr<State> state_;
};

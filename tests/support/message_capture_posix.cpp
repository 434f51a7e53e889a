/*
 * Redirects standard error through GoogleTest from construction until stop(), then turns each
 * captured line into one message.
 */
#include "message_capture.h"

#include <gtest/gtest.h>

#include <sstream>

struct MessageCapture::State {
    bool active = false;
};

MessageCapture::MessageCapture() : state_(std::make_unique<State>())
{
    testing::internal::CaptureStderr();
    state_->active = true;
}

MessageCapture::~MessageCapture()
{
    if (state_->active) stop();
}

std::vector<CapturedMessage> MessageCapture::stop()
{
    std::vector<CapturedMessage> messages;
    if (!state_->active) return messages;
    // Cleared first, so that a later stop() or the destructor does not ask GoogleTest for a
    // capture already ended.
    state_->active = false;
    std::istringstream lines(testing::internal::GetCapturedStderr());
    std::string line;
    while (std::getline(lines, line)) {
        // "a: b: c" gives caption "a" and text "b: c"; a line without the separator is all text.
        const auto colon = line.find(": ");
        CapturedMessage message;
        if (colon == std::string::npos) {
            message.text = line;
        } else {
            message.caption = line.substr(0, colon);
            message.text = line.substr(colon + 2);
        }
        messages.push_back(message);
    }
    return messages;
}

bool MessageCapture::showsIcons()
{
    return false;
}

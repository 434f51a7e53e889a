#include "message_capture.h"

#include <utility>

#include "host/lib/message_catch.h"

struct MessageCapture::State {
    // Made and dropped on the thread that captures, as MessageCatch wants.
    std::unique_ptr<MessageCatch> catcher;
};

MessageCapture::MessageCapture() : state_(std::make_unique<State>())
{
    // qorix-host's own catch, so the tests see the plug-in's messages as the host does.
    prepareMessageCatching();
    state_->catcher = std::make_unique<MessageCatch>();
}

MessageCapture::~MessageCapture()
{
    stop();
}

std::vector<CapturedMessage> MessageCapture::stop()
{
    std::vector<CapturedMessage> messages;
    if (state_->catcher == nullptr) return messages;
    for (PluginMessage& message : state_->catcher->take())
        messages.push_back({std::move(message.caption), std::move(message.text), message.icon});
    state_->catcher.reset();
    return messages;
}

bool MessageCapture::showsIcons()
{
    return messagesShowIcons();
}

#include "message_catch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <mutex>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

namespace {

constexpr char kDialogClass[] = "#32770";

constexpr int kMessageTextId = 0xFFFF;  // a message box's text control

constexpr int kTextSize = 1024;

// A dialog of the calling thread: Wine also reports other programs' windows being activated
// when the foreground moves, and those are not the plug-in's.
bool isOwnDialog(HWND window)
{
    if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) return false;
    char className[16] = {};
    GetClassNameA(window, className, sizeof(className));
    return std::strcmp(className, kDialogClass) == 0;
}

struct BoxCatcher {
    HHOOK hook = nullptr;
    HWND lastBox = nullptr;  // a box may be activated more than once; it is taken once
    std::vector<PluginMessage> messages;

    void onActivate(HWND window)
    {
        if (window == lastBox || !isOwnDialog(window)) return;
        lastBox = window;
        char caption[kTextSize] = {};
        GetWindowTextA(window, caption, kTextSize);
        char text[kTextSize] = {};
        GetDlgItemTextA(window, kMessageTextId, text, kTextSize);
        try {
            messages.push_back({caption, text});
        } catch (...) {
            // Out of memory: the text is lost, but nothing may escape into the plug-in's call.
        }
        // OK ends the box's modal loop, and the plug-in's call goes on.
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
};

// A CBT hook procedure gets no pointer of its own, so it finds its thread's catcher here.
thread_local BoxCatcher* activeCatcher = nullptr;

LRESULT CALLBACK onCbtEvent(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && activeCatcher != nullptr)
        activeCatcher->onActivate(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void prepareMessageCatching()
{
    // Each MessageCatch hooks its own thread; nothing is shared.
}

struct MessageCatch::State {
    BoxCatcher catcher;
    BoxCatcher* previous = nullptr;
};

MessageCatch::MessageCatch() : state_(std::make_unique<State>())
{
    state_->catcher.hook = SetWindowsHookExA(WH_CBT, onCbtEvent, nullptr, GetCurrentThreadId());
    state_->previous = activeCatcher;
    activeCatcher = &state_->catcher;
}

MessageCatch::~MessageCatch()
{
    if (state_->catcher.hook != nullptr) UnhookWindowsHookEx(state_->catcher.hook);
    activeCatcher = state_->previous;
}

std::vector<PluginMessage> MessageCatch::take()
{
    std::vector<PluginMessage> messages;
    messages.swap(state_->catcher.messages);
    state_->catcher.lastBox = nullptr;
    return messages;
}

#include "message_catch.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host_internal_win32.h"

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

// The icon style whose system icon is shown. A box loads the system icons as shared icons, so
// the handle in its icon control is the one LoadIcon returns; 0 for any other icon.
unsigned iconStyleOf(HICON shown)
{
    struct IconStyle {
        LPCSTR icon;
        unsigned style;
    };
    const IconStyle styles[] = {{IDI_ERROR, MB_ICONERROR},
                                {IDI_INFORMATION, MB_ICONINFORMATION},
                                {IDI_WARNING, MB_ICONWARNING},
                                {IDI_QUESTION, MB_ICONQUESTION}};
    for (const IconStyle& candidate : styles) {
        if (shown != nullptr && shown == LoadIconA(nullptr, candidate.icon)) return candidate.style;
    }
    return 0;
}

// The style of the icon a box shows, from its icon control.
BOOL CALLBACK findIcon(HWND child, LPARAM parameter)
{
    char className[16] = {};
    GetClassNameA(child, className, sizeof(className));
    if (std::strcmp(className, "Static") != 0) return TRUE;
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) return TRUE;
    *reinterpret_cast<unsigned*>(parameter) =
        iconStyleOf(reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0)));
    return FALSE;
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
        unsigned icon = 0;
        EnumChildWindows(window, findIcon, reinterpret_cast<LPARAM>(&icon));
        try {
            messages.push_back({caption, text, icon});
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

bool messagesShowIcons()
{
    return true;
}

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

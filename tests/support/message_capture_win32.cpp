#include "message_capture.h"

#include <cstring>
#include <utility>

#include "platform/abi.h"

namespace {

constexpr char kDialogClass[] = "#32770";
constexpr int kMessageTextId = 0xFFFF;  // the box's text control, in Windows and in Wine
constexpr int kClassNameSize = 16;
constexpr int kTextSize = 1024;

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

// A dialog of the calling thread. Wine also reports activations of other programs' windows to
// a thread's hook when the foreground moves, so a box of a test running beside this one would
// otherwise be taken, and answered, as this thread's.
bool isOwnDialog(HWND window)
{
    if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) return false;
    char className[kClassNameSize] = {};
    GetClassNameA(window, className, kClassNameSize);
    return std::strcmp(className, kDialogClass) == 0;
}

struct BoxContents {
    std::string text;
    unsigned icon = 0;
};

BOOL CALLBACK inspectChild(HWND child, LPARAM parameter)
{
    auto& contents = *reinterpret_cast<BoxContents*>(parameter);
    char className[kClassNameSize] = {};
    GetClassNameA(child, className, kClassNameSize);
    if (std::strcmp(className, "Static") != 0) return TRUE;
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) {
        contents.icon =
            iconStyleOf(reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0)));
    } else if (GetDlgCtrlID(child) == kMessageTextId) {
        char text[kTextSize] = {};
        GetWindowTextA(child, text, kTextSize);
        contents.text = text;
    }
    return TRUE;
}

// What one capture has seen, and the box it saw last.
struct BoxRecorder {
    HWND lastBox = nullptr;  // a box may be activated more than once; it is recorded once
    std::vector<CapturedMessage> messages;

    // Records the box being activated and answers it with OK, which ends its modal loop.
    void onActivate(HWND window)
    {
        if (window == lastBox || !isOwnDialog(window)) return;
        lastBox = window;
        CapturedMessage message;
        char caption[kTextSize] = {};
        GetWindowTextA(window, caption, kTextSize);
        message.caption = caption;
        BoxContents contents;
        EnumChildWindows(window, inspectChild, reinterpret_cast<LPARAM>(&contents));
        message.text = contents.text;
        message.icon = contents.icon;
        messages.push_back(message);
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
};

// A CBT hook procedure receives no pointer of its own, so the capture active on this thread is
// reached through this one thread-local pointer; what it records lives in the MessageCapture.
thread_local BoxRecorder* activeCapture = nullptr;

LRESULT CALLBACK onCbtEvent(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && activeCapture != nullptr)
        activeCapture->onActivate(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

struct MessageCapture::State {
    HHOOK hook = nullptr;
    BoxRecorder recorder;
};

MessageCapture::MessageCapture() : state_(std::make_unique<State>())
{
    state_->hook = SetWindowsHookExA(WH_CBT, onCbtEvent, nullptr, GetCurrentThreadId());
    if (state_->hook != nullptr) activeCapture = &state_->recorder;
}

MessageCapture::~MessageCapture()
{
    stop();
}

std::vector<CapturedMessage> MessageCapture::stop()
{
    if (state_->hook != nullptr) {
        UnhookWindowsHookEx(state_->hook);
        state_->hook = nullptr;
        if (activeCapture == &state_->recorder) activeCapture = nullptr;
    }
    return std::move(state_->recorder.messages);
}

bool MessageCapture::showsIcons()
{
    return true;
}

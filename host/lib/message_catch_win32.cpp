#include "host/lib/message_catch.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/system/host_internal_win32.h"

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

// What a box of this style returns when its default button is pressed, as a box answered by
// Enter does.
int defaultButtonOf(UINT style)
{
    struct Buttons {
        UINT type;
        int ids[3];
    };
    constexpr Buttons kButtons[] = {
        {MB_OK, {IDOK, IDOK, IDOK}},
        {MB_OKCANCEL, {IDOK, IDCANCEL, IDCANCEL}},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
        {MB_YESNO, {IDYES, IDNO, IDNO}},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL, IDCANCEL}},
        {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},
    };
    const UINT which = (style & MB_DEFMASK) >> 8;
    for (const Buttons& buttons : kButtons)
        if ((style & MB_TYPEMASK) == buttons.type) return buttons.ids[which < 3 ? which : 0];
    return IDOK;
}

// Text of the system's wide characters in the ANSI code page, as a box's text is read back.
std::string ansiOf(LPCWSTR text)
{
    if (text == nullptr || *text == L'\0') return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string converted(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, converted.data(), size, nullptr, nullptr);
    converted.pop_back();
    return converted;
}

// A box's caption or text given as a string resource of module, or as text.
std::string textOf(HINSTANCE module, LPCSTR text)
{
    if (text == nullptr) return {};
    if (!IS_INTRESOURCE(text)) return text;
    char loaded[kTextSize] = {};
    LoadStringA(module, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)), loaded, kTextSize);
    return loaded;
}

std::string textOf(HINSTANCE module, LPCWSTR text)
{
    if (text == nullptr) return {};
    if (!IS_INTRESOURCE(text)) return ansiOf(text);
    wchar_t loaded[kTextSize] = {};
    LoadStringW(module, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)), loaded, kTextSize);
    return ansiOf(loaded);
}

// A box's caption when it is given none, as the system shows it.
constexpr char kDefaultCaption[] = "Error";

// What the host reports in place of a box that was begun but never came up: the desktop could
// not show it, so nobody saw it and it was not caught.
constexpr char kLostMessage[] =
    "the plug-in showed a message box that this desktop could not make, so its text is lost";

struct BoxCatcher {
    HWND lastBox = nullptr;  // a box may be activated more than once; it is taken once
    std::vector<PluginMessage> messages;
    int boxesBegun = 0;  // dialogs of this thread being made, and of those activated
    int boxesActivated = 0;

    void keep(std::string caption, std::string text, unsigned icon)
    {
        try {
            messages.push_back({std::move(caption), std::move(text), icon});
        } catch (...) {
            // Out of memory: the text is lost, but nothing may escape into the plug-in's call.
        }
    }

    void onCreate(HWND window)
    {
        if (isOwnDialog(window)) ++boxesBegun;
    }

    void onActivate(HWND window)
    {
        if (window == lastBox || !isOwnDialog(window)) return;
        lastBox = window;
        ++boxesActivated;
        char caption[kTextSize] = {};
        GetWindowTextA(window, caption, kTextSize);
        char text[kTextSize] = {};
        GetDlgItemTextA(window, kMessageTextId, text, kTextSize);
        unsigned icon = 0;
        EnumChildWindows(window, findIcon, reinterpret_cast<LPARAM>(&icon));
        keep(caption, text, icon);
        // OK ends the box's modal loop, and the plug-in's call goes on.
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
};

// A CBT hook procedure gets no pointer of its own, so it finds its thread's catcher here.
thread_local BoxCatcher* activeCatcher = nullptr;

LRESULT CALLBACK onCbtEvent(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && activeCatcher != nullptr)
        activeCatcher->onCreate(reinterpret_cast<HWND>(wParam));
    if (code == HCBT_ACTIVATE && activeCatcher != nullptr)
        activeCatcher->onActivate(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A message given to a redirected import, taken without a box: its texts are made by texts,
// and the call is answered as the box's default button would answer it. Nothing thrown while
// the texts are made (memory running out) may escape into the plug-in's call.
template <typename Texts>
int answer(UINT style, Texts texts) noexcept
{
    try {
        std::string caption;
        std::string text;
        texts(caption, text);
        activeCatcher->keep(std::move(caption), std::move(text), style & MB_ICONMASK);
    } catch (...) {
        // The message is lost, but the call goes on as the user's OK would let it.
    }
    return defaultButtonOf(style);
}

// The functions the plug-in's imports of user32's boxes are pointed at. Under a MessageCatch of
// the calling thread they take the message without making a box, so it is caught whether or not
// the desktop can show one; anywhere else the box is shown as it would have been.
int WINAPI caughtMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    if (activeCatcher == nullptr) return MessageBoxA(owner, text, caption, style);
    return answer(style, [&](std::string& shownCaption, std::string& shownText) {
        shownCaption = caption != nullptr ? caption : kDefaultCaption;
        shownText = text != nullptr ? text : "";
    });
}

int WINAPI caughtMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style)
{
    if (activeCatcher == nullptr) return MessageBoxW(owner, text, caption, style);
    return answer(style, [&](std::string& shownCaption, std::string& shownText) {
        shownCaption = caption != nullptr ? ansiOf(caption) : kDefaultCaption;
        shownText = ansiOf(text);
    });
}

int WINAPI caughtMessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT style, WORD language)
{
    if (activeCatcher == nullptr) return MessageBoxExA(owner, text, caption, style, language);
    return caughtMessageBoxA(owner, text, caption, style);
}

int WINAPI caughtMessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style, WORD language)
{
    if (activeCatcher == nullptr) return MessageBoxExW(owner, text, caption, style, language);
    return caughtMessageBoxW(owner, text, caption, style);
}

// The Indirect forms' texts may be string resources of the box's module; a user's icon is
// none of the system's.
int WINAPI caughtMessageBoxIndirectA(const MSGBOXPARAMSA* box)
{
    if (activeCatcher == nullptr || box == nullptr) return MessageBoxIndirectA(box);
    return answer(
        box->dwStyle & ~DWORD{MB_USERICON}, [&](std::string& shownCaption, std::string& shownText) {
            shownCaption = box->lpszCaption != nullptr ? textOf(box->hInstance, box->lpszCaption)
                                                       : kDefaultCaption;
            shownText = textOf(box->hInstance, box->lpszText);
        });
}

int WINAPI caughtMessageBoxIndirectW(const MSGBOXPARAMSW* box)
{
    if (activeCatcher == nullptr || box == nullptr) return MessageBoxIndirectW(box);
    return answer(
        box->dwStyle & ~DWORD{MB_USERICON}, [&](std::string& shownCaption, std::string& shownText) {
            shownCaption = box->lpszCaption != nullptr ? textOf(box->hInstance, box->lpszCaption)
                                                       : kDefaultCaption;
            shownText = textOf(box->hInstance, box->lpszText);
        });
}

struct Redirect {
    const char* name;
    ULONG_PTR to;  // the address as the import table holds it
};

// The name an import table entry imports, or nullptr for one imported by number.
const char* importedName(const unsigned char* base, const IMAGE_THUNK_DATA& named)
{
    if (IMAGE_SNAP_BY_ORDINAL(named.u1.Ordinal)) return nullptr;
    return reinterpret_cast<const char*>(
        reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + named.u1.AddressOfData)->Name);
}

}  // namespace

int redirectMessageBoxes(HMODULE module)
{
    auto* const base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return -1;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return -1;
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return 0;
    const HMODULE user32 = GetModuleHandleA("user32.dll");
    const Redirect table[] = {
        {"MessageBoxA", reinterpret_cast<ULONG_PTR>(&caughtMessageBoxA)},
        {"MessageBoxW", reinterpret_cast<ULONG_PTR>(&caughtMessageBoxW)},
        {"MessageBoxExA", reinterpret_cast<ULONG_PTR>(&caughtMessageBoxExA)},
        {"MessageBoxExW", reinterpret_cast<ULONG_PTR>(&caughtMessageBoxExW)},
        {"MessageBoxIndirectA", reinterpret_cast<ULONG_PTR>(&caughtMessageBoxIndirectA)},
        {"MessageBoxIndirectW", reinterpret_cast<ULONG_PTR>(&caughtMessageBoxIndirectW)},
    };
    int redirected = 0;
    for (auto* library =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + library->Name), "user32.dll") != 0)
            continue;
        auto* const slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        // The names stand in a table of their own; without it, the bound addresses are compared
        // with user32's own.
        const auto* const names =
            library->OriginalFirstThunk != 0
                ? reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk)
                : nullptr;
        for (std::size_t entry = 0; slots[entry].u1.Function != 0; ++entry) {
            const char* const name = names != nullptr ? importedName(base, names[entry]) : nullptr;
            for (const Redirect& redirect : table) {
                const bool match =
                    names != nullptr
                        ? name != nullptr && std::strcmp(name, redirect.name) == 0
                        : user32 != nullptr && slots[entry].u1.Function ==
                                                   reinterpret_cast<ULONG_PTR>(
                                                       GetProcAddress(user32, redirect.name));
                if (!match) continue;
                // The import table is read-only once the loader has filled it.
                ULONG_PTR* const address = &slots[entry].u1.Function;
                DWORD previous = 0;
                if (!VirtualProtect(address, sizeof(*address), PAGE_READWRITE, &previous))
                    return -1;
                *address = redirect.to;
                VirtualProtect(address, sizeof(*address), previous, &previous);
                ++redirected;
                break;
            }
        }
    }
    return redirected;
}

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

// The window hook of a thread that has caught messages, set by its first MessageCatch and kept
// until the thread ends: setting and removing a hook is a call into the window system, which
// under Wine goes through its one server and would cost each frame read more than small frames
// take. Outside a MessageCatch the hook passes every event on untouched.
struct ThreadHook {
    HHOOK hook = nullptr;
    ThreadHook() = default;
    ThreadHook(const ThreadHook&) = delete;
    ThreadHook& operator=(const ThreadHook&) = delete;
    ~ThreadHook()
    {
        if (hook != nullptr) UnhookWindowsHookEx(hook);
    }
};
thread_local ThreadHook threadHook;

MessageCatch::MessageCatch() : state_(std::make_unique<State>())
{
    if (threadHook.hook == nullptr)
        threadHook.hook = SetWindowsHookExA(WH_CBT, onCbtEvent, nullptr, GetCurrentThreadId());
    state_->previous = activeCatcher;
    activeCatcher = &state_->catcher;
}

MessageCatch::~MessageCatch()
{
    activeCatcher = state_->previous;
}

std::vector<PluginMessage> MessageCatch::take()
{
    std::vector<PluginMessage> messages;
    BoxCatcher& catcher = state_->catcher;
    // A box begun and never activated could not be made here: no one saw it, and it was not
    // caught, so it is reported rather than lost.
    if (catcher.boxesBegun > catcher.boxesActivated) catcher.keep("", kLostMessage, 0);
    catcher.boxesBegun = 0;
    catcher.boxesActivated = 0;
    messages.swap(catcher.messages);
    catcher.lastBox = nullptr;
    return messages;
}

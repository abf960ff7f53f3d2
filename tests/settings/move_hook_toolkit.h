/*
 * Passes toolkit calls through to a headless toolkit owned elsewhere and, for window moves alone,
 * first runs a callback that a test has set. The code under test can be given this object as its
 * Toolkit while the test goes on using the headless one directly, since the only state kept here
 * is a reference to it and the callback. The callback has to be set before the routine of interest
 * starts, and then runs inside that routine, on the caller's stack.
 */
#pragma once
// The headless Toolkit with a hook on window moves, so a test can act at the very moment the
// program moves a window: in the middle of a routine, where nothing else can be seen from outside.
// Every other operation goes straight to the headless Toolkit.

#include <functional>
#include <utility>

#include "toolkit/headless/headless_toolkit.h"

namespace kelvary::testing {

// Each override hands on its arguments and returns what the inner toolkit returns, so a number
// used for a window, control, menu, image or font means the same through either object. An
// operation added to Toolkit needs a forwarding line here as well: if it is pure virtual this
// class can no longer be created, and if it has a default body, that body would run in place of
// the inner toolkit's.
class MoveHookToolkit final : public Toolkit {
public:
    using MoveHook = std::function<void(int n, int x, int y, int width, int height)>;

    // The base class is built from the inner toolkit's paths, so both start from the same ones.
    // The inner toolkit is held by reference and not owned, so it must outlive this object.
    explicit MoveHookToolkit(HeadlessToolkit& inner) : Toolkit(inner.paths()), inner_(inner) {}
    // Replaces the previous hook; an empty function switches the hook off again. It must not be
    // called from inside a running hook, because the assignment would replace the function object
    // that is still executing.
    void SetMoveHook(MoveHook hook) { hook_ = std::move(hook); }

    // The hook gets the requested position and size even when they equal the current ones, because
    // nothing is compared here. A hook that moves a window through this object enters itself
    // again, so it must either end that by a condition of its own or move the window on the inner
    // toolkit.
    void MoveWindow(int n, int x, int y, int width, int height) override {
        // The hook runs before the inner move, so the window getters still answer from the state
        // before this move. With the two calls swapped, a test could no longer see that state. The
        // check is needed because calling an empty std::function throws. If the hook itself
        // throws, the move is not made.
        if (hook_) hook_(n, x, y, width, height);
        inner_.MoveWindow(n, x, y, width, height);
    }

    // Opening a window also takes a position, but it does not run the hook. Neither do moves made
    // directly on the inner toolkit, since those do not pass through this object.
    bool OpenWindow(int n, int x, int y, int width, int height, std::string_view title,
                    unsigned flags) override {
        return inner_.OpenWindow(n, x, y, width, height, title, flags);
    }
    void CloseWindow(int n) override { inner_.CloseWindow(n); }
    bool WindowExists(int n) const override { return inner_.WindowExists(n); }
    int WindowX(int n) const override { return inner_.WindowX(n); }
    int WindowY(int n) const override { return inner_.WindowY(n); }
    int WindowContentWidth(int n) const override { return inner_.WindowContentWidth(n); }
    int WindowContentHeight(int n) const override { return inner_.WindowContentHeight(n); }
    void SetWindowHidden(int n, bool hidden) override { inner_.SetWindowHidden(n, hidden); }
    void MakeWindowActive(int n) override { inner_.MakeWindowActive(n); }
    void KeepWindowOnTop(int n, bool on) override { inner_.KeepWindowOnTop(n, on); }
    void EnableFileDrop(int n) override { inner_.EnableFileDrop(n); }
    int CreateTextLabel(int n, int window, Rect r, std::string_view text, int flags) override {
        return inner_.CreateTextLabel(n, window, r, text, flags);
    }
    int CreateCheckBox(int n, int window, Rect r, std::string_view text) override {
        return inner_.CreateCheckBox(n, window, r, text);
    }
    int CreatePushButton(int n, int window, Rect r, std::string_view text) override {
        return inner_.CreatePushButton(n, window, r, text);
    }
    int CreateImageButton(int n, int window, Rect r, int image) override {
        return inner_.CreateImageButton(n, window, r, image);
    }
    int CreateDropDown(int n, int window, Rect r) override {
        return inner_.CreateDropDown(n, window, r);
    }
    void AddDropDownItem(int n, std::string_view text) override { inner_.AddDropDownItem(n, text); }
    int CreateShortcutField(int n, int window, Rect r, std::string_view initial) override {
        return inner_.CreateShortcutField(n, window, r, initial);
    }
    void SetControlState(int n, int state) override { inner_.SetControlState(n, state); }
    int ControlState(int n) const override { return inner_.ControlState(n); }
    void SetControlText(int n, std::string_view text) override { inner_.SetControlText(n, text); }
    std::string ControlText(int n) const override { return inner_.ControlText(n); }
    void DisableControl(int n, bool disabled) override { inner_.DisableControl(n, disabled); }
    void HideControl(int n, bool hidden) override { inner_.HideControl(n, hidden); }
    void SetControlTooltip(int n, std::string_view text) override {
        inner_.SetControlTooltip(n, text);
    }
    void SetControlFont(int n, int font) override { inner_.SetControlFont(n, font); }
    void SetDefaultControlFont(int font) override { inner_.SetDefaultControlFont(font); }
    void SetControlColor(int n, ColorAttribute attribute, std::uint32_t bgr) override {
        inner_.SetControlColor(n, attribute, bgr);
    }
    void FreeControl(int n) override { inner_.FreeControl(n); }
    bool ControlExists(int n) const override { return inner_.ControlExists(n); }
    void CreatePopupMenu(int n) override { inner_.CreatePopupMenu(n); }
    void AddMenuItem(int id, std::string_view text) override { inner_.AddMenuItem(id, text); }
    void AddMenuSeparator() override { inner_.AddMenuSeparator(); }
    void OpenSubmenu(std::string_view title) override { inner_.OpenSubmenu(title); }
    void CloseSubmenu() override { inner_.CloseSubmenu(); }
    void SetMenuItemChecked(int menu, int id, bool on) override {
        inner_.SetMenuItemChecked(menu, id, on);
    }
    void SetMenuItemText(int menu, int id, std::string_view text) override {
        inner_.SetMenuItemText(menu, id, text);
    }
    void DisableMenuItem(int menu, int id, bool disabled) override {
        inner_.DisableMenuItem(menu, id, disabled);
    }
    void ShowPopupMenu(int menu, int window) override { inner_.ShowPopupMenu(menu, window); }
    void FreeMenu(int n) override { inner_.FreeMenu(n); }
    bool MenuExists(int n) const override { return inner_.MenuExists(n); }
    bool CreateImage(int n, int width, int height) override {
        return inner_.CreateImage(n, width, height);
    }
    bool LoadImageFile(int n, const std::string& path) override {
        return inner_.LoadImageFile(n, path);
    }
    bool ImageExists(int n) const override { return inner_.ImageExists(n); }
    int ImageWidth(int n) const override { return inner_.ImageWidth(n); }
    int ImageHeight(int n) const override { return inner_.ImageHeight(n); }
    void FreeImage(int n) override { inner_.FreeImage(n); }
    void DrawImageScaled(int dst, int src, Rect into) override {
        inner_.DrawImageScaled(dst, src, into);
    }
    std::uint32_t ImagePixel(int n, int x, int y) const override {
        return inner_.ImagePixel(n, x, y);
    }
    void SetImagePixel(int n, int x, int y, std::uint32_t argb) override {
        inner_.SetImagePixel(n, x, y, argb);
    }
    bool LoadFont(int n, std::string_view family, int size, bool bold) override {
        return inner_.LoadFont(n, family, size, bold);
    }
    bool FontExists(int n) const override { return inner_.FontExists(n); }
    void FreeFont(int n) override { inner_.FreeFont(n); }
    // Events are both posted to and taken from the inner toolkit, so this layer has no queue of
    // its own that could hold them back or reorder them.
    std::optional<Event> WaitForEvent() override { return inner_.WaitForEvent(); }
    void PostEvent(int kind, int window, int object, int type, std::int64_t data) override {
        inner_.PostEvent(kind, window, object, type, data);
    }
    void AddWindowTimer(int window, int timer, std::int64_t milliseconds) override {
        inner_.AddWindowTimer(window, timer, milliseconds);
    }
    void RemoveWindowTimer(int window, int timer) override {
        inner_.RemoveWindowTimer(window, timer);
    }
    // The callback arrives by value and is moved on, so this layer adds no copy of what it
    // captured.
    void StartRunLoopTimer(std::int64_t interval_ms, std::function<void()> tick) override {
        inner_.StartRunLoopTimer(interval_ms, std::move(tick));
    }
    void StopRunLoopTimer() override { inner_.StopRunLoopTimer(); }
    bool RunLoopTimerActive() const override { return inner_.RunLoopTimerActive(); }
    int MessageBox(std::string_view title, std::string_view text, int flags) override {
        return inner_.MessageBox(title, text, flags);
    }
    AlertResponse RunAlert(const AlertRequest& request) override {
        return inner_.RunAlert(request);
    }
    std::string OpenFileDialog(std::string_view title, std::string_view default_path) override {
        return inner_.OpenFileDialog(title, default_path);
    }
    int ScreenCount() override { return inner_.ScreenCount(); }
    Rect ScreenRect(int i) override { return inner_.ScreenRect(i); }
    Point MousePosition() override { return inner_.MousePosition(); }
    bool OpenUrl(std::string_view url) override { return inner_.OpenUrl(url); }
    void BringApplicationToFront() override { inner_.BringApplicationToFront(); }
    void BecomeAccessoryApplication() override { inner_.BecomeAccessoryApplication(); }
    SystemVersion QuerySystemVersion() override { return inner_.QuerySystemVersion(); }
    bool InstallHotkeyHandler() override { return inner_.InstallHotkeyHandler(); }
    Result<ProcessHandle> RunProgram(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& folder, bool read_output) override {
        return inner_.RunProgram(program, args, folder, read_output);
    }
    Status RunDetached(const std::string& program, const std::vector<std::string>& args) override {
        return inner_.RunDetached(program, args);
    }
    std::optional<std::string> HttpGet(const std::string& url) override {
        return inner_.HttpGet(url);
    }
    void EndProgram() override { inner_.EndProgram(); }

private:
    HeadlessToolkit& inner_;
    // Empty until SetMoveHook is called, which MoveWindow treats as having no hook.
    MoveHook hook_;
};

}  // namespace kelvary::testing

/*
 * Tray icons live in one process-wide list, matched to a window by its address; the other window
 * operations change the Window they are given and keep nothing here. Nothing locks the list. An
 * entry stays until WinTaskbarRemoveIcon takes it out, so that call belongs before the window's
 * destruction.
 */
#include "platform/runtime/win_event.h"

#include <algorithm>
#include <list>

#include "platform/runtime/event_runtime.h"
#include "platform/runtime/trace.h"

namespace kvr {

namespace {

// A list, so a pointer from FindTrayIcon stays valid while other icons come and go.
std::list<TrayIcon>& Icons() {
  static std::list<TrayIcon> icons;
  return icons;
}

struct DesktopArea {
  int x, y, width, height;
};
constexpr DesktopArea kDesktop{0, 0, 1366, 728};

std::string& DefaultIcon() {
  static std::string icon;
  return icon;
}

TrayIcon* Find(const Window& window) {
  for (auto& icon : Icons()) {
    if (icon.window == &window) return &icon;
  }
  return nullptr;
}

}  // namespace

void WinTaskbarAddIcon(Window& window, std::string_view icon, std::string_view tip) {
  Icons().push_back({&window, std::string(icon), std::string(tip)});
}

void WinTaskbarChangeIcon(Window& window, std::string_view icon, std::string_view tip) {
  if (TrayIcon* existing = Find(window)) {
    existing->icon = icon;
    existing->tip = tip;
    return;
  }
  WinTaskbarAddIcon(window, icon, tip);
}

void WinTaskbarRemoveIcon(Window& window) {
  // Takes out every entry of the window, duplicates from repeated WinTaskbarAddIcon calls
  // included; Find sees only the oldest.
  Icons().remove_if([&](const TrayIcon& icon) { return icon.window == &window; });
}

const TrayIcon* FindTrayIcon(const Window& window) { return Find(window); }

void ds_ShowWindow(Window& window, int show) {
  // 0 leaves the window as it is; it does not hide it.
  if (show == 0) return;
  window.minimized = false;
  window.SetHide(false);
  window.in_front = true;
  Trace("Window shown: " + window.Title());
}

void ds_HideWindow(Window& window) {
  window.SetHide(true);
  window.in_front = false;
}

void ds_VisibleOnDesktop(Window& window) {
  const DesktopArea& d = kDesktop;
  // A window 1000 wide may start at x 366 at most (1366 - 1000). One wider than the desktop gets
  // 0, which keeps clamp's bounds in order and pins it to the left edge.
  const int max_x = d.x + std::max(0, d.width - window.width);
  const int max_y = d.y + std::max(0, d.height - window.height);
  window.x = std::clamp(window.x, d.x, max_x);
  window.y = std::clamp(window.y, d.y, max_y);
}

void RegisterAlertKey(Window& window, int key_code) { window.alert_keys.push_back(key_code); }

void AlertMouseWheel(Window& window) { window.mouse_wheel_alerted = true; }

void WinAlert(Window& window, int windows_message) {
  window.alerted_messages.push_back(windows_message);
}

void WinAlertRemoveAll(Window& window) { window.alerted_messages.clear(); }

// Kept as start-up sets it; it has no effect here: no window is drawn.
void SetDefaultWindowIcon(std::string_view icon) { DefaultIcon() = icon; }

}  // namespace kvr

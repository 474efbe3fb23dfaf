// The tray and window operations of the window kit, headless: the notification-area icon keeps
// its icon, tip and window and answers the same operations, but nothing is drawn; showing and
// hiding set the window's properties; alerts are recorded on the window. Program thread only.
#pragma once

#include <string>
#include <string_view>

namespace kvr {

class Window;

struct TrayIcon {
  Window* window = nullptr;
  std::string icon;
  std::string tip;
};

void WinTaskbarAddIcon(Window& window, std::string_view icon, std::string_view tip);
// Sets icon and tip; adds the icon when the window has none.
void WinTaskbarChangeIcon(Window& window, std::string_view icon, std::string_view tip);
void WinTaskbarRemoveIcon(Window& window);
// The window's tray icon, or nullptr.
const TrayIcon* FindTrayIcon(const Window& window);

// Visible, restored, in front (the hide property cleared).
void ds_ShowWindow(Window& window, int show);
void ds_HideWindow(Window& window);

// Moves the window back inside the visible desktop when it lies partly outside. Headless, the
// desktop is one fixed screen, in dialog units, with the taskbar's strip at its bottom taken off.
void ds_VisibleOnDesktop(Window& window);

void RegisterAlertKey(Window& window, int key_code);
void AlertMouseWheel(Window& window);
void WinAlert(Window& window, int windows_message);
void WinAlertRemoveAll(Window& window);

// The system-wide default window icon.
void SetDefaultWindowIcon(std::string_view icon);

}  // namespace kvr

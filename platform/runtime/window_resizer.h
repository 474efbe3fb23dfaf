// The class library's window resizer: it keeps a window's controls in place as the window is
// resized, and the window's size within the limits taken when it was set up. Headless, a window
// has no controls to move, so what remains is the size limit. Program thread only.
#pragma once

namespace kvr {

class Window;

class WindowResizer {
 public:
  WindowResizer() = default;
  virtual ~WindowResizer() = default;
  WindowResizer(const WindowResizer&) = delete;
  WindowResizer& operator=(const WindowResizer&) = delete;

  // `strategy` says how the controls follow the window; the window's present size becomes its
  // minimum and/or maximum as asked.
  virtual void Init(Window& window, int strategy, bool keep_minimum, bool keep_maximum);
  // Ties each control to the one that contains it; there are none headless.
  void LinkParents() {}
  // Brings the window's size back within its limits.
  void Resize();

 private:
  Window* window_ = nullptr;
  int min_width_ = 0, min_height_ = 0;
  int max_width_ = 0, max_height_ = 0;  // 0: no maximum
  // Kept as the procedure sets it; it has no effect here: there are no controls to follow.
  int strategy_ = 0;
};

}  // namespace kvr

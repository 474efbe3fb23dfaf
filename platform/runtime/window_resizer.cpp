/*
 * Takes a window's size at Init as its lower limit, upper limit, both or neither, and has Resize
 * clamp the current size to them.
 */
#include "platform/runtime/window_resizer.h"

#include <algorithm>

#include "platform/runtime/event_runtime.h"

namespace kvr {

void WindowResizer::Init(Window& window, int strategy, bool keep_minimum, bool keep_maximum) {
  window_ = &window;
  strategy_ = strategy;
  min_width_ = keep_minimum ? window.width : 0;
  min_height_ = keep_minimum ? window.height : 0;
  max_width_ = keep_maximum ? window.width : 0;
  max_height_ = keep_maximum ? window.height : 0;
}

void WindowResizer::Resize() {
  if (window_ == nullptr) return;
  window_->width = std::max(window_->width, min_width_);
  window_->height = std::max(window_->height, min_height_);
  // 0 must be skipped here: taken as a limit, it would shrink the window to nothing.
  if (max_width_ > 0) window_->width = std::min(window_->width, max_width_);
  if (max_height_ > 0) window_->height = std::min(window_->height, max_height_);
}

}  // namespace kvr

// The second copy's connection to the loop-back port: once the open has succeeded it sends
// "[RunOnce]" and the copy's command line, and on the send or on any failure it closes its
// window. Belongs to the hand-over window; program thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/net/net_simple.h"

namespace kvr {

class InstanceNotifier : public NetSimple {
 public:
  explicit InstanceNotifier(Window& window) : NetSimple(window), window_(window) {}

  void Process() override;
  void ErrorTrap(std::string_view error_text, std::string_view function_name) override;

  // The text the hand-over carries for a command line.
  static std::string MessageFor(std::string_view command_line);

 private:
  Window& window_;
};

}  // namespace kvr

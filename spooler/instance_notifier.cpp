/*
 * Hands this copy's command line over the connection and closes the window, whether the hand-over
 * succeeds or fails.
 */
#include "spooler/instance_notifier.h"

#include "platform/runtime/command_line.h"

namespace kvr {

// An empty command line still gives the nine characters "[RunOnce]".
std::string InstanceNotifier::MessageFor(std::string_view command_line) {
  return "[RunOnce]" + std::string(command_line);
}

void InstanceNotifier::Process() {
  if (PACKET.PACKETTYPE == NetPacketType::AsyncOpenSuccessful) {
    PACKET.BINDATA = MessageFor(ProgramCommandLineText());
    // The packet is blank-padded: its trailing blanks are not part of the message.
    PACKET.BINDATALEN = static_cast<long>(PACKET.BINDATA.Trimmed().size());
    Send();
    // Posted rather than closed here, so the base class can still finish with this packet below.
    EventRuntime::Instance().PostEvent(Event::CloseWindow, window_);
  }
  NetSimple::Process();
}

void InstanceNotifier::ErrorTrap(std::string_view error_text, std::string_view function_name) {
  EventRuntime::Instance().PostEvent(Event::CloseWindow, window_);
  NetSimple::ErrorTrap(error_text, function_name);
}

}  // namespace kvr

/*
 * Answers a question without showing a window: the installed answerer, or else the default button,
 * gives a result that is checked against the offered buttons, traced as one line and returned.
 */
#include "platform/runtime/message_box.h"

#include <string>
#include <utility>

#include "platform/runtime/trace.h"

namespace kvr {

namespace {

MessageAnswerer& CurrentAnswerer() {
  static MessageAnswerer answerer;
  return answerer;
}

const char* ButtonName(int button) {
  switch (button) {
    case Button::Ok:
      return "OK";
    case Button::Yes:
      return "Yes";
    case Button::No:
      return "No";
    case Button::Cancel:
      return "Cancel";
    default:
      return "?";
  }
}

}  // namespace

void SetMessageAnswerer(MessageAnswerer answerer) { CurrentAnswerer() = std::move(answerer); }

int Message(std::string_view text, std::string_view title, std::string_view icon, int buttons,
            int default_button) {
  const MessageAnswerer& answerer = CurrentAnswerer();
  int chosen = answerer ? answerer(text, title) : default_button;
  // An answer that shares no bit with the offered buttons gives way to the default: Cancel (8)
  // against Yes and No (2 + 4 = 6) leaves 0. The default itself is not checked.
  if ((chosen & buttons) == 0) chosen = default_button;
  std::string lines(text);
  for (char& c : lines) {
    if (c == '|') c = ' ';
  }
  Trace("Message [" + std::string(title) + "] (" + std::string(icon) + "): " + lines + " -> " +
        ButtonName(chosen));
  return chosen;
}

}  // namespace kvr

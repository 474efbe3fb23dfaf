/*
 * Answers menus from one process-wide queue of scripted names, oldest first.
 */
#include "platform/runtime/popup_menu.h"

#include <deque>

namespace kvr {

namespace {
std::deque<std::string>& Choices() {
  static std::deque<std::string> choices;
  return choices;
}
}  // namespace

void PopupMenu::ScriptChoice(std::string name) { Choices().push_back(std::move(name)); }

std::string PopupMenu::Ask(int /*x*/, int /*y*/) {
  if (Choices().empty()) return std::string();
  std::string choice = Choices().front();
  // The name is used up before the lookup, so one that matches no item cannot answer a later Ask.
  Choices().pop_front();
  for (const auto& item : items_) {
    // A separator is never a choice.
    if (item.second == choice && item.first != "-") return choice;
  }
  return std::string();
}

}  // namespace kvr

// A pop-up menu, headless: Ask returns the item a user chose. With no desktop to draw on, the
// choice comes from a queue that tests (or a front-end) fill; an empty queue is a dismissed menu.
// Program thread only.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvr {

class PopupMenu {
 public:
  void Init() { items_.clear(); }
  void AddItem(std::string_view text, std::string_view name) {
    items_.emplace_back(std::string(text), std::string(name));
  }
  // The chosen item's name, empty when nothing was chosen.
  std::string Ask(int x, int y);
  void Kill() { items_.clear(); }

  const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }

  // The name the next Ask returns (it must name an item; anything else is a dismissal).
  static void ScriptChoice(std::string name);

 private:
  std::vector<std::pair<std::string, std::string>> items_;  // text, name
};

}  // namespace kvr

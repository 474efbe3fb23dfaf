// The runtime's message box, headless: the question goes to the trace as one line with its
// title, and the box answers with its default button. Tests may answer in its place. Program
// thread only.
#pragma once

#include <functional>
#include <string_view>

namespace kvr {

namespace Button {
constexpr int Ok = 1;
constexpr int Yes = 2;
constexpr int No = 4;
constexpr int Cancel = 8;
}  // namespace Button

namespace Icon {
constexpr std::string_view Exclamation = "Exclamation";
constexpr std::string_view Question = "Question";
}  // namespace Icon

// Shows `text` ("|" separates its lines) and returns the button chosen.
int Message(std::string_view text, std::string_view title, std::string_view icon, int buttons,
            int default_button);

// Who answers in place of the user; nullptr: the default button.
using MessageAnswerer = std::function<int(std::string_view text, std::string_view title)>;
void SetMessageAnswerer(MessageAnswerer answerer);

}  // namespace kvr

// A scripted EpsonLibrary for unit tests: answers from a list, in order (the empty text once
// the list is used up), and keeps every call as it came, its record's bytes included.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "fiscal/epson_library.h"

namespace kvr {

class ScriptedEpsonLibrary : public EpsonLibrary {
 public:
  struct Call {
    std::string command;
    std::string record;  // the record's name, empty for none
    std::string bytes;
  };

  std::string SCC(std::string_view command, const EpsonRecord* record) override {
    calls.push_back({std::string(command), record ? std::string(record->Name()) : "",
                     record ? record->Bytes() : ""});
    if (answers.empty()) return std::string();
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::deque<std::string> answers;
  std::vector<Call> calls;
};

}  // namespace kvr

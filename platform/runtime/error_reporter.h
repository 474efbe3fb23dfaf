// The error reporter: shows the request table's file errors. Headless, a message box becomes one
// trace line with its title and text; a notice lets the program go on, a fatal message ends the
// process with exit code 1. It also keeps the thread's list of current procedures. Program
// thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvr {

// The file errors, by the operation that raises them.
enum class FileMessage {
  AccessError,     // open: the file cannot be opened
  CreateError,     // open: the missing file cannot be created
  AccessDenied,    // open: write access refused
  InvalidKey,      // open: the key is invalid and is rebuilt
  KeyNotBuilt,     // open: rebuilding the key failed
  InvalidFile,     // open: the file structure is invalid
  RetrievalError,  // next: a read failed
  RecordNotRead,   // next: the row is held by another program
  RecordChanged,   // update: changed by another program since it was read
  UpdateError,     // update: any other failure
};

// What the message texts' placeholders stand for.
struct MessageValues {
  std::string file;             // %File
  std::string error_text;       // %ErrorText: the error text, " (", the code, ")"
  std::string error_code;       // %ErrorCode
  std::string error;            // %Error
  std::string file_error_code;  // %FileErrorCode
  std::string file_error;       // %FileError
};

class ErrorReporter {
 public:
  enum class Kind { Notice, Fatal };

  // Reports the message; returns for a notice, ends the program for a fatal one.
  void Throw(FileMessage message, const MessageValues& values);

  // The title, text (placeholders filled) and kind a message shows.
  static std::string Title(FileMessage message);
  static std::string Text(FileMessage message, const MessageValues& values);
  static Kind KindOf(FileMessage message);

  void SetProcedureName(std::string_view name, bool remove);

  // What a fatal message does after it is shown; std::exit(1) unless a test replaces it.
  void SetFatalHandler(std::function<void()> handler) { fatal_ = std::move(handler); }

 private:
  std::function<void()> fatal_;
  // Kept as the window shape asks; it has no effect here: no message shows the procedure.
  std::vector<std::string> procedures_;
};

}  // namespace kvr

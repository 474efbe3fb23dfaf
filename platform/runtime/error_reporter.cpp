#include "platform/runtime/error_reporter.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/runtime/trace.h"

namespace kvr {

namespace {

struct MessageRow {
  FileMessage message;
  const char* title;
  const char* text;
  ErrorReporter::Kind kind;
};

using K = ErrorReporter::Kind;

constexpr std::array<MessageRow, 10> kMessages = {{
    {FileMessage::AccessError, "File Access Error",
     "File %File could not be opened.  Error: %ErrorText.", K::Fatal},
    {FileMessage::CreateError, "File Creation Error", "Error: (%ErrorText) creating %File.",
     K::Fatal},
    {FileMessage::AccessDenied, "Access Denied",
     "Could not get write access to %File so trying read-only.", K::Notice},
    {FileMessage::InvalidKey, "Invalid Key", "%File key file is invalid. Key must be rebuilt.",
     K::Notice},
    {FileMessage::KeyNotBuilt, "Key was not built", "Error: (%ErrorText) repairing key for %File.",
     K::Fatal},
    {FileMessage::InvalidFile, "Invalid File",
     "%File has an invalid File structure.|Error: %ErrorCode - %Error|FileError: %FileErrorCode - "
     "%FileError|",
     K::Fatal},
    {FileMessage::RetrievalError, "Record Retrieval Error",
     "Error: (%ErrorText) attempting to access a record from the %File file.  Returning to "
     "previous window.",
     K::Notice},
    {FileMessage::RecordNotRead, "Record not read",
     "A record held by another station was encountered reading from the %File file.", K::Notice},
    {FileMessage::RecordChanged, "Record Was Not Updated",
     "This record was changed by another station.", K::Notice},
    {FileMessage::UpdateError, "Record was not updated",
     "An error (%ErrorText) was experienced when making changes to the %File file.", K::Notice},
}};

const MessageRow& RowOf(FileMessage message) {
  for (const auto& row : kMessages) {
    if (row.message == message) return row;
  }
  return kMessages[0];
}

void ReplaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), value);
    at += value.size();
  }
}

}  // namespace

std::string ErrorReporter::Title(FileMessage message) { return RowOf(message).title; }

ErrorReporter::Kind ErrorReporter::KindOf(FileMessage message) { return RowOf(message).kind; }

std::string ErrorReporter::Text(FileMessage message, const MessageValues& values) {
  std::string text = RowOf(message).text;
  // Longer placeholders first: %FileErrorCode before %FileError before %File.
  ReplaceAll(text, "%FileErrorCode", values.file_error_code);
  ReplaceAll(text, "%FileError", values.file_error);
  ReplaceAll(text, "%File", values.file);
  ReplaceAll(text, "%ErrorText", values.error_text);
  ReplaceAll(text, "%ErrorCode", values.error_code);
  ReplaceAll(text, "%Error", values.error);
  return text;
}

void ErrorReporter::Throw(FileMessage message, const MessageValues& values) {
  std::string text = Text(message, values);
  const bool fatal = KindOf(message) == Kind::Fatal;
  if (fatal) text += "  Press OK to end this application";
  Trace(Title(message) + ": " + text);
  if (!fatal) return;
  if (fatal_) {
    fatal_();
    return;
  }
  (void)std::fflush(stderr);
  std::exit(1);
}

void ErrorReporter::SetProcedureName(std::string_view name, bool remove) {
  if (remove) {
    if (!procedures_.empty()) procedures_.pop_back();
  } else {
    procedures_.emplace_back(name);
  }
}

}  // namespace kvr

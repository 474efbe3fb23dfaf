#include "platform/runtime/error_reporter.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

struct MessageCase {
  FileMessage message;
  const char* title;
  const char* text;
  ErrorReporter::Kind kind;
};

TEST(ErrorReporter, FileMessagesReadAsTheUserSeesThem) {
  MessageValues v;
  v.file = "Request.tps";
  v.error_text = "database is locked (5)";
  v.error_code = "26";
  v.error = "file is not a database";
  v.file_error_code = "26";
  v.file_error = "bad header";
  using K = ErrorReporter::Kind;
  const MessageCase cases[] = {
      {FileMessage::AccessError, "File Access Error",
       "File Request.tps could not be opened.  Error: database is locked (5).", K::Fatal},
      {FileMessage::CreateError, "File Creation Error",
       "Error: (database is locked (5)) creating Request.tps.", K::Fatal},
      {FileMessage::AccessDenied, "Access Denied",
       "Could not get write access to Request.tps so trying read-only.", K::Notice},
      {FileMessage::InvalidKey, "Invalid Key",
       "Request.tps key file is invalid. Key must be rebuilt.", K::Notice},
      {FileMessage::KeyNotBuilt, "Key was not built",
       "Error: (database is locked (5)) repairing key for Request.tps.", K::Fatal},
      {FileMessage::InvalidFile, "Invalid File",
       "Request.tps has an invalid File structure.|Error: 26 - file is not a database|FileError: "
       "26 - bad header|",
       K::Fatal},
      {FileMessage::RetrievalError, "Record Retrieval Error",
       "Error: (database is locked (5)) attempting to access a record from the Request.tps file.  "
       "Returning to previous window.",
       K::Notice},
      {FileMessage::RecordNotRead, "Record not read",
       "A record held by another station was encountered reading from the Request.tps file.",
       K::Notice},
      {FileMessage::RecordChanged, "Record Was Not Updated",
       "This record was changed by another station.", K::Notice},
      {FileMessage::UpdateError, "Record was not updated",
       "An error (database is locked (5)) was experienced when making changes to the Request.tps "
       "file.",
       K::Notice},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorReporter::Title(c.message), c.title);
    EXPECT_EQ(ErrorReporter::Text(c.message, v), c.text);
    EXPECT_EQ(ErrorReporter::KindOf(c.message), c.kind) << c.title;
  }
}

TEST(ErrorReporter, FatalMessageRunsTheFatalHandler) {
  ErrorReporter reporter;
  int ended = 0;
  reporter.SetFatalHandler([&] { ++ended; });
  reporter.Throw(FileMessage::AccessDenied, {});
  EXPECT_EQ(ended, 0);
  reporter.Throw(FileMessage::InvalidFile, {});
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace kvr

// Base classes of the table access objects. A FileManager binds one table's file, record and
// key and carries the open options; a RelationManager owns the primary FileManager of a set of
// related tables and opens and closes them. The storage itself is the derived class's business.
// Per thread: each thread has its own objects.
#pragma once

#include <string>

namespace kvr {

class ErrorReporter;

// What Open, Next and Update return. Changed: the row was changed by another program since it was
// read.
enum class [[nodiscard]] FileResult{Ok, Failed, Changed};

class FileManager {
 public:
  // Use kinds handed to UseFile.
  static constexpr int UseInitialise = 0;
  static constexpr int UseOpen = 1;

  virtual ~FileManager() = default;

  virtual void Init() { initialised_ = true; }
  virtual void Kill() { initialised_ = false; }
  virtual FileResult UseFile(int /*use_kind*/) { return FileResult::Ok; }

  virtual FileResult Open() = 0;
  virtual void Close() = 0;

  // Open options.
  std::string label;
  ErrorReporter* errors = nullptr;
  bool create = false;
  int lock_recovery = 0;

 protected:
  bool initialised_ = false;
};

class RelationManager {
 public:
  virtual ~RelationManager() = default;

  void Init(FileManager* primary, int /*log_flag*/) { primary_ = primary; }
  virtual void Kill() { primary_ = nullptr; }

  // Opens the primary file at once; the result code of its open.
  FileResult Open(int /*cascade*/) {
    return primary_ != nullptr ? primary_->Open() : FileResult::Failed;
  }
  void Close(int /*cascade*/) {
    if (primary_ != nullptr) primary_->Close();
  }

 protected:
  FileManager* primary_ = nullptr;
};

}  // namespace kvr

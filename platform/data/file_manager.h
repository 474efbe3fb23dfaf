// Base classes of the table access objects. A FileManager binds one table's file, record and
// key and carries the open options; a RelationManager owns the primary FileManager of a set of
// related tables and opens and closes them. The storage itself is the derived class's business.
// Per thread: each thread has its own objects.
#pragma once

#include <string>

namespace kvr {

class ErrorReporter;

class FileManager {
 public:
  // Use kinds handed to UseFile.
  static constexpr int UseInitialise = 0;
  static constexpr int UseOpen = 1;

  // Results of Next, Update and Open.
  static constexpr int Ok = 0;
  static constexpr int Failed = 5;

  virtual ~FileManager() = default;

  virtual void Init() { initialised_ = true; }
  virtual void Kill() { initialised_ = false; }
  virtual int UseFile(int /*use_kind*/) { return Ok; }

  virtual int Open() = 0;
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
  int Open(int /*cascade*/) { return primary_ != nullptr ? primary_->Open() : FileManager::Failed; }
  void Close(int /*cascade*/) {
    if (primary_ != nullptr) primary_->Close();
  }

 protected:
  FileManager* primary_ = nullptr;
};

}  // namespace kvr

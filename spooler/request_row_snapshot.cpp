#include "spooler/request_row_snapshot.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/data/text.h"
#include "spooler/request_schema.h"

namespace kvr {

namespace {

// A character of the writer's UTF-8 takes at most this many bytes.
constexpr std::size_t kMaxUtf8Bytes = 4;
// Large values are hashed in pieces of this size.
constexpr std::size_t kChunk = 64 * 1024;

// FNV-1a over the stored values; the lengths and storage classes go in too, so that no two
// different rows of a writer's making share a digest by accident of their layout.
class Digest {
 public:
  void Add(std::string_view bytes) {
    for (char c : bytes) {
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= 1099511628211ULL;
    }
  }
  void AddNumber(std::uint64_t n) {
    for (int i = 0; i < 8; ++i) Add(std::string_view(reinterpret_cast<const char*>(&n) + i, 1));
  }
  std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 14695981039346656037ULL;
};

SqliteType TypeNamed(const std::string& name) {
  if (name == "integer") return SqliteType::Integer;
  if (name == "real") return SqliteType::Real;
  if (name == "text") return SqliteType::Text;
  if (name == "blob") return SqliteType::Blob;
  return SqliteType::Null;
}

}  // namespace

SqliteStatus ReadRowSnapshot(const SqliteDatabase& db, const SqliteStatement& statement,
                             RequestRecord* fill, std::uint64_t& digest) {
  const std::int64_t key = statement.ColumnInt64(0);
  Digest hash;
  SqliteValueReader reader;
  std::string bytes;
  for (std::size_t i = 1; i < kColumnCount; ++i) {
    const bool digested = kRequestColumns[i].request;
    if (!digested && fill == nullptr) continue;
    auto add = [&](std::string_view part) {
      if (digested) hash.Add(part);
    };
    auto add_number = [&](std::uint64_t n) {
      if (digested) hash.AddNumber(n);
    };
    const SqliteType type = TypeNamed(statement.ColumnText(TypeColumnOf(i)));
    add_number(static_cast<std::uint64_t>(type));
    std::string text;
    if (type == SqliteType::Integer || type == SqliteType::Real) {
      text = statement.ColumnText(NumberColumnOf(i));
      add(text);
    } else if (type == SqliteType::Text || type == SqliteType::Blob) {
      // Read in place: the program keeps at most its field's width, the digest sees every byte of
      // a request column.
      SqliteStatus rc = reader.Open(db, kRequestTable, kRequestColumns[i].name, key);
      if (!rc.ok()) return rc;
      const std::size_t size = reader.Size();
      add_number(size);
      const std::size_t wanted = kRequestColumns[i].width * kMaxUtf8Bytes;
      const std::size_t end = digested ? size : std::min(size, wanted);
      for (std::size_t offset = 0; offset < end; offset += kChunk) {
        rc = reader.Read(offset, std::min(kChunk, end - offset), bytes);
        if (!rc.ok()) return rc;
        add(bytes);
        if (offset < wanted) text.append(bytes, 0, std::min(bytes.size(), wanted - offset));
      }
      reader.Close();
    }
    if (fill == nullptr) continue;
    if (kRequestColumns[i].assign != nullptr) {
      // A BLOB's bytes are the writer's text, as a TEXT value's are.
      kRequestColumns[i].assign(*fill, Utf8ToWin1252(text));
    } else if (i == kRead) {
      fill->READ = static_cast<std::uint8_t>(statement.ColumnInt64(NumberColumnOf(i)));
    }
  }
  digest = hash.Value();
  if (fill != nullptr) fill->CODIGOREQUEST = key;
  return SqliteStatus();
}

}  // namespace kvr

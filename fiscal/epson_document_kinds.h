// The document types an Epson printer opens, stated once. Each row: the type, the digit the
// fiscal status word shows while a document of it is in progress, and whether it is a DNFH (a
// document that is not fiscal and prints no fiscal totals). The emulated printer opens these and
// no others; the request mapping sends the DNFH records for a DNFH type.
#pragma once

namespace kvr {

struct EpsonDocumentKind {
  long type;
  unsigned status_digit;
  bool dnfh;
};

inline constexpr EpsonDocumentKind kEpsonDocumentKinds[] = {
    {83, 0x1, false},  {110, 0x1, false},                                        // Tique, Tique-NC
    {81, 0x2, false},  {82, 0x2, false},  {111, 0x2, false}, {118, 0x2, false},  // Tique-Factura
    {112, 0x3, false}, {113, 0x3, false}, {114, 0x3, false}, {119, 0x3, false},  // Nota de Crédito
    {115, 0x4, false}, {116, 0x4, false}, {117, 0x4, false}, {120, 0x4, false},  // Nota de Débito
    {91, 0xA, true},   {901, 0xA, true},  {902, 0xA, true},  {903, 0xA, true},
    {907, 0xA, true},  // DNFH
};

// The row of a document type, or nullptr.
constexpr const EpsonDocumentKind* FindEpsonDocumentKind(long type) {
  for (const EpsonDocumentKind& kind : kEpsonDocumentKinds) {
    if (kind.type == type) return &kind;
  }
  return nullptr;
}

// The DNFH rule: the DNFH types take the DNFH records; every other value, 0 included, the TIQUE
// records.
constexpr bool IsDnfhDocumentType(long type) {
  const EpsonDocumentKind* kind = FindEpsonDocumentKind(type);
  return kind != nullptr && kind->dnfh;
}

}  // namespace kvr

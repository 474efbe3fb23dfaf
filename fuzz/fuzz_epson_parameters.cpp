// A request's parameter text of any length and content into every Epson parameter record: the
// first byte picks the record, the rest is the text. Each field must come out exactly as its
// slice of the text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/data/json_class.h"
#include "platform/runtime/trace.h"
#include "spooler/epson_parameter_records.h"
#include "spooler/load_epson_parameters.h"

namespace {

const std::array<const kvr::EpsonRecordLayout*, 26> kLayouts = {
    &kvr::ABRIRDOCUMENTOG,        &kvr::CARGARDATOSCLIENTEG,
    &kvr::IMPRIMIRITEMDNFHG,      &kvr::IMPRIMIRITEMTIQUEG,
    &kvr::IMPRIMIRTEXTOG,         &kvr::IMPRIMIRVARIASLINEASG,
    &kvr::IMPRIMIRSUBTOTALDNFHG,  &kvr::IMPRIMIRSUBTOTALTIQUEG,
    &kvr::IMPRIMIRPAGODNFHG,      &kvr::IMPRIMIRPAGOTIQUEG,
    &kvr::IMPRIMIRDESCUENTODNFHG, &kvr::IMPRIMIRDESCUENTOTIQUEG,
    &kvr::IMPRIMIROTROSTRIBUTOSG, &kvr::CERRARDOCUMENTODNFHG,
    &kvr::CERRARDOCUMENTOTIQUEG,  &kvr::DESCARGARREPORTEZETAG,
    &kvr::DESCARGARREPORTEFECHAG, &kvr::AUDITORIAFECHAG,
    &kvr::AUDITORIAZETAG,         &kvr::SETCOLAG,
    &kvr::SETENCABEZADOG,         &kvr::ESTABLECIMIENTOG,
    &kvr::SETFECHAHORAG,          &kvr::SETRESPONSABILIDADIVAG,
    &kvr::SETTASAIVAESTANDARG,    &kvr::EMITIRDUPLICADOG,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const bool quiet = [] {
    kvr::UltimateDebug::SetSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  const kvr::EpsonRecordLayout& layout = *kLayouts[data[0] % kLayouts.size()];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // A parameter text from the table never holds a zero byte: it ends there.
  text = text.substr(0, text.find('\0'));
  kvr::EpsonRecord record(layout);
  kvr::JSONClass json;
  kvr::LoadEpsonParameters(text, record, json);
  // Text fields hold their slices of the image exactly.
  std::size_t at = 0;
  for (const auto& field : layout.fields) {
    if (field.type == kvr::EpsonFieldType::STRING && field.elements == 1) {
      std::string slice = at < text.size() ? text.substr(at, field.width) : std::string();
      slice.resize(field.width, ' ');
      std::string value = record.Text(field.name);
      value.resize(field.width, ' ');
      if (value != slice) std::abort();
    }
    at += field.Size();
  }
  return 0;
}

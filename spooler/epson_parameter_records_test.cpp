/*
 * Checks the Epson record layouts against a hand-written table of where each field starts and
 * ends. One test compares the layout's width, field order, types and offsets with the table;
 * another writes text through the field names and looks at which characters of the record changed;
 * the last covers the layout whose field repeats. The first two walk the same table, so a new
 * layout needs a row there and a higher count in the first test. Table positions count from 1 and
 * layout offsets from 0, hence the corrections by 1.
 */
#include "spooler/epson_parameter_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fiscal/epson_printer_records.h"

namespace kvr {
namespace {

// A field as the layout tables give it: characters first to last (from 1) of the record.
struct Position {
  std::string name;
  // Both ends are inclusive: 1 to 41 is a field of 41 characters, and the next one starts at 42.
  std::size_t first;
  std::size_t last;
  EpsonFieldType type = EpsonFieldType::STRING;
  // For a repeated field, `last` is the end of its final element, not of the first one: 30
  // elements of 150 characters run from 1 to 4500.
  std::size_t elements = 1;
};

struct RecordCase {
  const EpsonRecordLayout* layout;
  // Written out rather than summed from `fields`, so that a wrong position and a wrong width can't
  // cancel each other out.
  std::size_t width;
  // In layout order, since the first test compares field by field at the same index.
  std::vector<Position> fields;
};

// Fields of 41 characters from `first` on, one after another.
std::vector<Position> Run(std::size_t first, const std::vector<std::string>& names) {
  std::vector<Position> run;
  for (const auto& name : names) {
    run.push_back({name, first, first + 40});
    // Run(1, ...) gives 1-41, 42-82, 83-123 and so on; n names end at first + 41 * n - 1, so
    // twelve names from 1 end at 492.
    first += 41;
  }
  return run;
}

// Takes `a` by value and appends to that copy, so the shared kCerrarComun stays unchanged when two
// rows of the table extend it. The positions are not shifted: the right-hand part must already
// start where the left one ends.
std::vector<Position> operator+(std::vector<Position> a, const std::vector<Position>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The eleven fields with which both CERRARDOCUMENTO layouts begin. They fill 11 * 41 = 451
// characters, so what follows in either row starts at 452. Must stay defined above kRecords, whose
// initialisation copies it.
const std::vector<Position> kCerrarComun =
    Run(1, {"CORTARPAPEL", "DEVUELVERESPUESTAELECTRONICA", "IMPRIMESUVUELTOATRIBUTOS",
            "CTACTEENPAGOAUTOMATICO", "IMPRIMIRCANTIDADDEUNIDADES", "NROLINEADECOLADEREEMPLAZO01",
            "DESCRIPCIONDEREEMPLAZO01", "NROLINEADECOLADEREEMPLAZO02", "DESCRIPCIONDEREEMPLAZO02",
            "NROLINEADECOLADEREEMPLAZO03", "DESCRIPCIONDEREEMPLAZO03"});

// The width of each row equals the `last` of its final field. The one break in the steps of 41
// among the long rows is DESCRIPCION02 of IMPRIMIRITEMDNFHG: seven fields end at 287, it takes the
// 40 characters 288 to 327, and the fourteen after it start at 328 and end at 327 + 14 * 41 = 901.
// The same field in IMPRIMIRITEMTIQUEG has 41, so the two rows can't share a run.
const RecordCase kRecords[] = {
    // Built by the printer object.
    {&GETENCABEZADOG, 4, {{"LINEA", 1, 4, EpsonFieldType::LONG}}},
    {&GETCOLAG, 4, {{"LINEA", 1, 4, EpsonFieldType::LONG}}},
    {&AVANCEPAPELG, 4, {{"LINEAS", 1, 4, EpsonFieldType::LONG}}},
    {&INFORMACIONG, 4, {{"TIPODOCUMENTO", 1, 4, EpsonFieldType::LONG}}},
    {&CERRARJORNADAFISCALG, 41, {{"TIPOREPORTE", 1, 41}}},
    {&SETPORTG,
     5,
     {{"PORT", 1, 1, EpsonFieldType::BYTE}, {"BAUDRATE", 2, 5, EpsonFieldType::LONG}}},
    // Filled by requests.
    {&ABRIRDOCUMENTOG, 492,
     Run(1, {"ALMACENARDESCRIPCIONESDEITEMS", "CONSERVARATRIBUTOSDEIMPRESIONDEDESCRIPCIONES",
             "ALMACENARSOLO1ERDESCRIPCIONEXTRA", "IMPRIMETIQUENCREDITO", "TIPODOCUMENTO",
             "IMPRESION", "LINEACHEQUE", "FCNDD", "ORIGINALYTRIPLICADO", "EXT0A1",
             "IMPRIMEDOCUMENTOGENERICO", "IMPRIMEENCABEZADOS"})},
    {&CARGARDATOSCLIENTEG, 1148,
     Run(1, {"NOMBRELINEA01",
             "NOMBRELINEA02",
             "DOMICILIOLINEA01",
             "DOMICILIOLINEA02",
             "DOMICILIOLINEA03",
             "DOCUMENTOTIPO",
             "DOCUMENTONUMERO",
             "IVARESPONSABLE",
             "DOCUMENTOASOCIADO01",
             "DOCUMENTOASOCIADO02",
             "DOCUMENTOASOCIADO03",
             "CHEQUEREINTEGROTURISTA",
             "FACTURANDEBITO",
             "COMPROBANTEORIGEN",
             "TRANSPORTISTABENEFICIARIORAZONSOCIAL01",
             "TRANSPORTISTABENEFICIARIORAZONSOCIAL02",
             "TRANSPORTISTABENEFICIARIODOMICILIO01",
             "TRANSPORTISTABENEFICIARIODOMICILIO02",
             "TRANSPORTISTABENEFICIARIODOMICILIO03",
             "TRANSPORTISTABENEFICIARIODOCUMENTOTIPO",
             "TRANSPORTISTABENEFICIARIODOCUMENTONUMERO",
             "TRANSPORTISTABENEFICIARIOIVARESPONSABLE",
             "CHOFERNOMBRE01",
             "CHOFERNOMBRE02",
             "CHOFERDOCUMENTOTIPO",
             "CHOFERDOCUMENTONUMERO",
             "CHOFERDOMINIO01",
             "CHOFERDOMINIO02"})},
    {&IMPRIMIRITEMDNFHG, 901,
     Run(1, {"ENVIASUBTOTALPARCIALDNFH", "IMPRIMELEYENDACORTALARGA",
             "IMPRIMELEYENDAEN1RALINEADEIMPRESION", "CONSIDERARPARAMETROSMONTOSBRUTOS", "EXT0A3",
             "EXT6A7", "DESCRIPCION01"}) +
         std::vector<Position>{{"DESCRIPCION02", 288, 327}} +
         Run(328,
             {"DESCRIPCION03", "DESCRIPCION04", "DESCRIPCIONITEM", "CANTIDAD", "PRECIOUNITARIO",
              "TASAIVA", "IMPUESTOSINTERNOSFIJOS", "COEFICIENTEIMPUESTOSINTERNOSPORCENTUALES",
              "UNIDADREFERENCIAMTX", "CODIGOITEMMTX", "CODIGOINTERNO", "CODIGOUNIDADMEDIDA",
              "CODIGOCONDICIONFRENTEALIVA", "MONTODELITEMENPALABRAS"})},
    {&IMPRIMIRITEMTIQUEG, 902,
     Run(1, {"ENVIASUBTOTALPARCIALTIQUE",
             "MARCARITEM",
             "IMPRIMELEYENDACORTALARGA",
             "LEYENDAENLINEA",
             "MONTOSNETOSBRUTOS",
             "EXT0A3",
             "EXT6A7",
             "DESCRIPCION01",
             "DESCRIPCION02",
             "DESCRIPCION03",
             "DESCRIPCION04",
             "DESCRIPCIONITEM",
             "CANTIDAD",
             "PRECIOUNITARIO",
             "TASAIVA",
             "IMPUESTOSINTERNOSFIJOS",
             "COEFICIENTEIMPUESTOSINTERNOSPORCENTUALES",
             "UNIDADREFERENCIAMTX",
             "CODIGOITEMMTX",
             "CODIGOINTERNO",
             "CODIGOUNIDADMEDIDA",
             "CODIGOCONDICIONFRENTEALIVA"})},
    {&IMPRIMIRTEXTOG, 150, {{"TEXTO", 1, 150}}},
    {&IMPRIMIRVARIASLINEASG, 4500, {{"LINEATEXTO", 1, 4500, EpsonFieldType::STRING, 30}}},
    {&IMPRIMIRSUBTOTALDNFHG, 82, Run(1, {"IMPRIMESUBTOTAL", "EXT2A3"})},
    {&IMPRIMIRSUBTOTALTIQUEG, 164,
     Run(1, {"IMPRIMESUBTOTAL", "EXT2A3", "SUBTOTALPARCIALBRUTO", "SUBTOTALPARCIALNETO"})},
    {&IMPRIMIRPAGODNFHG, 369,
     Run(1, {"PAGO", "INCLUYEPAGOENARQUEODEPAGOS", "DESCRIPCION01", "DESCRIPCION02",
             "CANTIDADDECUOTAS", "DETALLEOTRAFORMADEPAGO", "DETALLEDELOSCUPONES",
             "CODIGODEFORMADEPAGO", "MONTODEPAGO"})},
    {&IMPRIMIRPAGOTIQUEG, 492,
     Run(1, {"EXT0A1", "PAGO", "INCLUYEPAGOENARQUEODEPAGOS", "DESCRIPCION01", "DESCRIPCION02",
             "CANTIDADDECUOTAS", "OTRAFORMADEPAGO", "DETALLEDELOSCUPONES", "CODIGODEFORMADEPAGO",
             "MONTODEPAGO", "MONTORESTANTEPORPAGAR", "MONTODEVUELTO"})},
    {&IMPRIMIRDESCUENTODNFHG, 246,
     Run(1, {"EXT0A1", "DESCRIPCION", "MONTODESCUENTOAJUSTE", "TASAIVA", "CODIGOINTERNO",
             "CODIGOCONDICIONFRENTEALIVA"})},
    {&IMPRIMIRDESCUENTOTIQUEG, 246,
     Run(1, {"EXT0A1", "DESCRIPCION", "MONTODESCUENTOAJUSTE", "TASAIVA", "CODIGOINTERNO",
             "CODIGOCONDICIONFRENTEALIVA"})},
    {&IMPRIMIROTROSTRIBUTOSG, 246,
     Run(1, {"AGREGAR", "EXT6A9", "DEVUELVESUBTOTALPARCIAL", "DESCRIPCION", "MONTO",
             "TASADEIVAASOCIADA"})},
    {&CERRARDOCUMENTODNFHG, 492, kCerrarComun + Run(452, {"LIENASPARAFIRMA"})},
    {&CERRARDOCUMENTOTIQUEG, 697,
     kCerrarComun +
         Run(452, {"NRODELTIQUEFACTURATNDEBITOFISCAL", "TIPODELTIQUEFACTURATNDEBITOFISCAL",
                   "MONTOTOTALDELTIQUEFACTURATNDEBITOFISCAL",
                   "MONTOTOTALIVADELTIQUEFACTURATNDEBITOFISCAL", "VUELTOFINAL",
                   "LINEASRESERVADASPARAFIRMA"})},
    {&DESCARGARREPORTEZETAG, 123, Run(1, {"EXT1A2", "ZINICIAL", "ZFINAL"})},
    {&DESCARGARREPORTEFECHAG, 123, Run(1, {"EXT1A2", "FECHAINICIAL", "FECHAFINAL"})},
    {&AUDITORIAFECHAG, 123, Run(1, {"EXT1A2", "FECHAINICIAL", "FECHAFINAL"})},
    {&AUDITORIAZETAG, 123, Run(1, {"EXT1A2", "ZINICIAL", "ZFINAL"})},
    {&SETCOLAG, 82, Run(1, {"LINEA", "TEXTO"})},
    {&SETENCABEZADOG, 82, Run(1, {"LINEA", "TEXTO"})},
    {&ESTABLECIMIENTOG, 82, Run(1, {"LINEA", "TEXTO"})},
    {&SETFECHAHORAG, 82, Run(1, {"FECHA", "HORA"})},
    {&SETRESPONSABILIDADIVAG, 82, Run(1, {"RESPONSABILIDADANTEELIVA", "TIPODETIQUEFACTURAA"})},
    {&SETTASAIVAESTANDARG, 41, Run(1, {"TASADEIVAESTANDAR"})},
    {&EMITIRDUPLICADOG, 82, Run(1, {"TIPODOCUMENTO", "NUMERODOCUMENTO"})},
};

TEST(EpsonParameterRecords, WidthsAndFieldPositionsFollowTheLayoutTables) {
  // Catches a row lost from the table, which the loop below would pass over in silence.
  EXPECT_EQ(std::size(kRecords), 32u);
  for (const auto& c : kRecords) {
    const EpsonRecordLayout& layout = *c.layout;
    SCOPED_TRACE(std::string(layout.name));
    EXPECT_EQ(layout.Width(), c.width);
    // The layout's computed width and the buffer a record really allocates are checked apart, as
    // they come from different calls.
    EXPECT_EQ(EpsonRecord(layout).Size(), c.width);
    // Has to stop the test on a mismatch: the loop below indexes both lists with the same `i`.
    ASSERT_EQ(layout.fields.size(), c.fields.size());
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      const Position& want = c.fields[i];
      const EpsonField& field = layout.fields[i];
      EXPECT_EQ(field.name, want.name) << "field " << i + 1;
      EXPECT_EQ(field.type, want.type) << want.name;
      EXPECT_EQ(field.elements, want.elements) << want.name;
      // Looks the field up by name as well as by index, because the records are written by name.
      // The offset comes from this lookup, so it also shows that the name leads to the field at
      // this place.
      auto slot = FindEpsonField(layout.fields, want.name);
      ASSERT_TRUE(slot.has_value()) << want.name;
      EXPECT_EQ(slot->offset + 1, want.first) << want.name;
      // field.Size() covers all elements of a repeated field: for LINEATEXTO, 0 + 4500 has to give
      // 4500.
      EXPECT_EQ(slot->offset + field.Size(), want.last) << want.name;
    }
  }
}

// Writing each field through its name lands it at its own characters of the record.
TEST(EpsonParameterRecords, FieldsTakeTheirOwnCharacters) {
  for (const auto& c : kRecords) {
    SCOPED_TRACE(std::string(c.layout->name));
    EpsonRecord record(*c.layout);
    for (const auto& want : c.fields) {
      // Numbers and the repeated field are left out, since one text as long as the whole span fits
      // only a single string field. A row with nothing but LONG fields therefore checks nothing
      // here.
      if (want.type != EpsonFieldType::STRING || want.elements != 1) continue;
      // Fills the field to its full width, so that both of its edges show in the record. For
      // characters 42 to 82 that is 41 letters, found at indexes 41 and 81.
      record.SetText(want.name, std::string(want.last - want.first + 1, 'x'));
      const std::string& bytes = record.Bytes();
      EXPECT_EQ(bytes.find_first_of('x'), want.first - 1) << want.name;
      EXPECT_EQ(bytes.find_last_of('x'), want.last - 1) << want.name;
      // Without this the letters of the previous field would still be there, and find_first_of
      // would report that field's start.
      record.Clear();
    }
  }
}

// Elements count from 1, so element 30 starts at index 29 * 150 = 4350.
TEST(EpsonParameterRecords, RepeatedLinesAreOneHundredFiftyCharactersEach) {
  EpsonRecord record(IMPRIMIRVARIASLINEASG);
  record.SetText("LINEATEXTO", "first", 1);
  record.SetText("LINEATEXTO", "last", 30);
  // One past the last element: the write must be harmless, and the read of element 31 below gives
  // an empty text instead of 150 blanks.
  record.SetText("LINEATEXTO", "none", 31);
  EXPECT_EQ(record.Bytes().substr(0, 5), "first");
  EXPECT_EQ(record.Bytes().substr(4350, 4), "last");
  EXPECT_EQ(record.Text("LINEATEXTO", 30), "last" + std::string(146, ' '));
  EXPECT_EQ(record.Text("LINEATEXTO", 31), "");
}

}  // namespace
}  // namespace kvr

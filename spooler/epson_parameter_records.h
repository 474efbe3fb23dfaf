// The parameter records that Epson requests fill from their parameter image, one per
// structured command. Every field is a STRING(41) unless its row says otherwise; the field lists
// below are the one source of each record's width, offsets and library description, and the
// image of a request is laid out exactly like its record. Constant tables.
#pragma once

#include <array>
#include <cstddef>

#include "fiscal/epson_record.h"

namespace kvr {

namespace epson_fields {

// Copies a to positions 0 to N-1 and b from N on, so b's fields follow a's in the record. With 11
// and 6 fields, b[0] lands at index 11. It takes std::array only, since the sizes are deduced from
// that type; a plain array like most lists below would not match.
template <std::size_t N, std::size_t M>
constexpr std::array<EpsonField, N + M> Join(const std::array<EpsonField, N>& a,
                                             const std::array<EpsonField, M>& b) {
  std::array<EpsonField, N + M> joined{};
  for (std::size_t i = 0; i < N; ++i) joined[i] = a[i];
  for (std::size_t i = 0; i < M; ++i) joined[N + i] = b[i];
  return joined;
}

// Three records share this list: SETCOLAG, SETENCABEZADOG and ESTABLECIMIENTOG. A change here
// moves the offsets of them all. LINEA starts at 0 and TEXTO at 41, 82 characters in total.
inline constexpr EpsonField LINEAYTEXTO[] = {StringField("LINEA"), StringField("TEXTO")};
inline constexpr EpsonField EMITIRDUPLICADOG[] = {StringField("TIPODOCUMENTO"),
                                                  StringField("NUMERODOCUMENTO")};
// Used by both the report download and the audit by date. The fields start at 0, 41 and 82, so the
// image is 123 characters long.
inline constexpr EpsonField RANGOFECHA[] = {StringField("EXT1A2"), StringField("FECHAINICIAL"),
                                            StringField("FECHAFINAL")};
// Has the widths and offsets of RANGOFECHA, but the field names differ, and those names are part
// of the library description. The two lists are therefore not interchangeable.
inline constexpr EpsonField RANGOZETA[] = {StringField("EXT1A2"), StringField("ZINICIAL"),
                                           StringField("ZFINAL")};
inline constexpr EpsonField SETFECHAHORAG[] = {StringField("FECHA"), StringField("HORA")};
// The order fixes the image: RESPONSABILIDADANTEELIVA takes characters 0 to 40 and
// TIPODETIQUEFACTURAA 41 to 81. Swapping the rows would hand each value to the other field.
inline constexpr EpsonField SETRESPONSABILIDADIVAG[] = {StringField("RESPONSABILIDADANTEELIVA"),
                                                        StringField("TIPODETIQUEFACTURAA")};
inline constexpr EpsonField SETTASAIVAESTANDARG[] = {StringField("TASADEIVAESTANDAR")};
// A single field of 150 characters instead of 41, so this record is wider than the three-field
// range records.
inline constexpr EpsonField IMPRIMIRTEXTOG[] = {StringField("TEXTO", 150)};
// The only row that passes a third argument, 30, after its width of 150.
inline constexpr EpsonField IMPRIMIRVARIASLINEASG[] = {StringField("LINEATEXTO", 150, 30)};
// These two fields also open the TIQUE form of the record, at the same offsets 0 and 41.
inline constexpr EpsonField IMPRIMIRSUBTOTALDNFHG[] = {StringField("IMPRIMESUBTOTAL"),
                                                       StringField("EXT2A3")};
// Two more fields follow those of the DNFH form, at 82 and 123, which doubles the width from 82 to
// 164. An image laid out for one form does not have the length of the other.
inline constexpr EpsonField IMPRIMIRSUBTOTALTIQUEG[] = {
    StringField("IMPRIMESUBTOTAL"), StringField("EXT2A3"), StringField("SUBTOTALPARCIALBRUTO"),
    StringField("SUBTOTALPARCIALNETO")};
// Serves both the DNFH and the TIQUE discount record, so the two have the same 246-character
// image. If one of them needs a different field, it must get a list of its own first.
inline constexpr EpsonField IMPRIMIRDESCUENTOG[] = {StringField("EXT0A1"),
                                                    StringField("DESCRIPCION"),
                                                    StringField("MONTODESCUENTOAJUSTE"),
                                                    StringField("TASAIVA"),
                                                    StringField("CODIGOINTERNO"),
                                                    StringField("CODIGOCONDICIONFRENTEALIVA")};
// Six fields of 41 make 246 characters. MONTO is the fifth and starts at 4 * 41 = 164, with
// TASADEIVAASOCIADA behind it at 205.
inline constexpr EpsonField IMPRIMIROTROSTRIBUTOSG[] = {
    StringField("AGREGAR"),     StringField("EXT6A9"), StringField("DEVUELVESUBTOTALPARCIAL"),
    StringField("DESCRIPCION"), StringField("MONTO"),  StringField("TASADEIVAASOCIADA")};

// Twelve fields, 492 characters. A field's place in the image is the sum of the widths before it:
// TIPODOCUMENTO has four fields in front and starts at 164. Inserting a row moves all fields after
// it, so whoever writes the image must change with it.
inline constexpr EpsonField ABRIRDOCUMENTOG[] = {
    StringField("ALMACENARDESCRIPCIONESDEITEMS"),
    StringField("CONSERVARATRIBUTOSDEIMPRESIONDEDESCRIPCIONES"),
    StringField("ALMACENARSOLO1ERDESCRIPCIONEXTRA"),
    StringField("IMPRIMETIQUENCREDITO"),
    StringField("TIPODOCUMENTO"),
    StringField("IMPRESION"),
    StringField("LINEACHEQUE"),
    StringField("FCNDD"),
    StringField("ORIGINALYTRIPLICADO"),
    StringField("EXT0A1"),
    StringField("IMPRIMEDOCUMENTOGENERICO"),
    StringField("IMPRIMEENCABEZADOS"),
};

// 28 fields, 1148 characters, in three runs: the customer and document fields from 0, the
// TRANSPORTISTA fields from 14 * 41 = 574 and the CHOFER fields from 22 * 41 = 902. A field with
// no value still takes up its 41 characters, or the later runs would shift.
inline constexpr EpsonField CARGARDATOSCLIENTEG[] = {
    StringField("NOMBRELINEA01"),
    StringField("NOMBRELINEA02"),
    StringField("DOMICILIOLINEA01"),
    StringField("DOMICILIOLINEA02"),
    StringField("DOMICILIOLINEA03"),
    StringField("DOCUMENTOTIPO"),
    StringField("DOCUMENTONUMERO"),
    StringField("IVARESPONSABLE"),
    StringField("DOCUMENTOASOCIADO01"),
    StringField("DOCUMENTOASOCIADO02"),
    StringField("DOCUMENTOASOCIADO03"),
    StringField("CHEQUEREINTEGROTURISTA"),
    StringField("FACTURANDEBITO"),
    StringField("COMPROBANTEORIGEN"),
    StringField("TRANSPORTISTABENEFICIARIORAZONSOCIAL01"),
    StringField("TRANSPORTISTABENEFICIARIORAZONSOCIAL02"),
    StringField("TRANSPORTISTABENEFICIARIODOMICILIO01"),
    StringField("TRANSPORTISTABENEFICIARIODOMICILIO02"),
    StringField("TRANSPORTISTABENEFICIARIODOMICILIO03"),
    StringField("TRANSPORTISTABENEFICIARIODOCUMENTOTIPO"),
    StringField("TRANSPORTISTABENEFICIARIODOCUMENTONUMERO"),
    StringField("TRANSPORTISTABENEFICIARIOIVARESPONSABLE"),
    StringField("CHOFERNOMBRE01"),
    StringField("CHOFERNOMBRE02"),
    StringField("CHOFERDOCUMENTOTIPO"),
    StringField("CHOFERDOCUMENTONUMERO"),
    StringField("CHOFERDOMINIO01"),
    StringField("CHOFERDOMINIO02"),
};

// DESCRIPCION02 is 40 wide here, which makes the record 901 characters.
inline constexpr EpsonField IMPRIMIRITEMDNFHG[] = {
    StringField("ENVIASUBTOTALPARCIALDNFH"),
    StringField("IMPRIMELEYENDACORTALARGA"),
    StringField("IMPRIMELEYENDAEN1RALINEADEIMPRESION"),
    StringField("CONSIDERARPARAMETROSMONTOSBRUTOS"),
    StringField("EXT0A3"),
    StringField("EXT6A7"),
    StringField("DESCRIPCION01"),
    StringField("DESCRIPCION02", 40),
    StringField("DESCRIPCION03"),
    StringField("DESCRIPCION04"),
    StringField("DESCRIPCIONITEM"),
    StringField("CANTIDAD"),
    StringField("PRECIOUNITARIO"),
    StringField("TASAIVA"),
    StringField("IMPUESTOSINTERNOSFIJOS"),
    StringField("COEFICIENTEIMPUESTOSINTERNOSPORCENTUALES"),
    StringField("UNIDADREFERENCIAMTX"),
    StringField("CODIGOITEMMTX"),
    StringField("CODIGOINTERNO"),
    StringField("CODIGOUNIDADMEDIDA"),
    StringField("CODIGOCONDICIONFRENTEALIVA"),
    StringField("MONTODELITEMENPALABRAS"),
};

// Also 22 fields, but 902 characters, because DESCRIPCION02 has the usual width here. MARCARITEM
// in second place pushes later fields along, so shared names do not share offsets: DESCRIPCIONITEM
// starts at 11 * 41 = 451 here and at 9 * 41 + 40 = 409 in the DNFH record.
inline constexpr EpsonField IMPRIMIRITEMTIQUEG[] = {
    StringField("ENVIASUBTOTALPARCIALTIQUE"),
    StringField("MARCARITEM"),
    StringField("IMPRIMELEYENDACORTALARGA"),
    StringField("LEYENDAENLINEA"),
    StringField("MONTOSNETOSBRUTOS"),
    StringField("EXT0A3"),
    StringField("EXT6A7"),
    StringField("DESCRIPCION01"),
    StringField("DESCRIPCION02"),
    StringField("DESCRIPCION03"),
    StringField("DESCRIPCION04"),
    StringField("DESCRIPCIONITEM"),
    StringField("CANTIDAD"),
    StringField("PRECIOUNITARIO"),
    StringField("TASAIVA"),
    StringField("IMPUESTOSINTERNOSFIJOS"),
    StringField("COEFICIENTEIMPUESTOSINTERNOSPORCENTUALES"),
    StringField("UNIDADREFERENCIAMTX"),
    StringField("CODIGOITEMMTX"),
    StringField("CODIGOINTERNO"),
    StringField("CODIGOUNIDADMEDIDA"),
    StringField("CODIGOCONDICIONFRENTEALIVA"),
};

// Nine fields, 369 characters, with MONTODEPAGO last at 328. There is no leading EXT0A1 as in the
// TIQUE form, so PAGO starts at 0.
inline constexpr EpsonField IMPRIMIRPAGODNFHG[] = {
    StringField("PAGO"),
    StringField("INCLUYEPAGOENARQUEODEPAGOS"),
    StringField("DESCRIPCION01"),
    StringField("DESCRIPCION02"),
    StringField("CANTIDADDECUOTAS"),
    StringField("DETALLEOTRAFORMADEPAGO"),
    StringField("DETALLEDELOSCUPONES"),
    StringField("CODIGODEFORMADEPAGO"),
    StringField("MONTODEPAGO"),
};

// Twelve fields, 492 characters. EXT0A1 in front moves the common fields on by 41, so PAGO starts
// at 41 and MONTODEPAGO at 369. DETALLEOTRAFORMADEPAGO of the DNFH form is called OTRAFORMADEPAGO
// here.
inline constexpr EpsonField IMPRIMIRPAGOTIQUEG[] = {
    StringField("EXT0A1"),
    StringField("PAGO"),
    StringField("INCLUYEPAGOENARQUEODEPAGOS"),
    StringField("DESCRIPCION01"),
    StringField("DESCRIPCION02"),
    StringField("CANTIDADDECUOTAS"),
    StringField("OTRAFORMADEPAGO"),
    StringField("DETALLEDELOSCUPONES"),
    StringField("CODIGODEFORMADEPAGO"),
    StringField("MONTODEPAGO"),
    StringField("MONTORESTANTEPORPAGAR"),
    StringField("MONTODEVUELTO"),
};

// The eleven fields both closing records begin with.
inline constexpr std::array<EpsonField, 11> CERRARDOCUMENTOCOMUN = {
    StringField("CORTARPAPEL"),
    StringField("DEVUELVERESPUESTAELECTRONICA"),
    StringField("IMPRIMESUVUELTOATRIBUTOS"),
    StringField("CTACTEENPAGOAUTOMATICO"),
    StringField("IMPRIMIRCANTIDADDEUNIDADES"),
    StringField("NROLINEADECOLADEREEMPLAZO01"),
    StringField("DESCRIPCIONDEREEMPLAZO01"),
    StringField("NROLINEADECOLADEREEMPLAZO02"),
    StringField("DESCRIPCIONDEREEMPLAZO02"),
    StringField("NROLINEADECOLADEREEMPLAZO03"),
    StringField("DESCRIPCIONDEREEMPLAZO03"),
};

// The field is called LIENASPARAFIRMA in the DNFH record; the library knows it by that name.
inline constexpr auto CERRARDOCUMENTODNFHG =
    Join(CERRARDOCUMENTOCOMUN, std::array<EpsonField, 1>{StringField("LIENASPARAFIRMA")});

// The common fields end at 11 * 41 = 451, where the first of these six starts, and the record is
// 697 characters against 492 for the DNFH form. A field added to the common part would move the
// own fields of both records.
inline constexpr auto CERRARDOCUMENTOTIQUEG =
    Join(CERRARDOCUMENTOCOMUN, std::array<EpsonField, 6>{
                                   StringField("NRODELTIQUEFACTURATNDEBITOFISCAL"),
                                   StringField("TIPODELTIQUEFACTURATNDEBITOFISCAL"),
                                   StringField("MONTOTOTALDELTIQUEFACTURATNDEBITOFISCAL"),
                                   StringField("MONTOTOTALIVADELTIQUEFACTURATNDEBITOFISCAL"),
                                   StringField("VUELTOFINAL"),
                                   StringField("LINEASRESERVADASPARAFIRMA"),
                               });

}  // namespace epson_fields

// Each layout pairs the record's name with its field list. Layouts and lists often have the same
// name, so the lists live in epson_fields and must be qualified here: unqualified, the name would
// mean the layout being declared.
inline constexpr EpsonRecordLayout ABRIRDOCUMENTOG{"ABRIRDOCUMENTOG",
                                                   epson_fields::ABRIRDOCUMENTOG};
inline constexpr EpsonRecordLayout CARGARDATOSCLIENTEG{"CARGARDATOSCLIENTEG",
                                                       epson_fields::CARGARDATOSCLIENTEG};
// The first of five DNFH and TIQUE pairs: item, subtotal, payment, discount and closing. The two
// layouts of a pair belong to the same request, and the document type selects one. The image must
// be built for the selected one, because four of the pairs differ in length.
inline constexpr EpsonRecordLayout IMPRIMIRITEMDNFHG{"IMPRIMIRITEMDNFHG",
                                                     epson_fields::IMPRIMIRITEMDNFHG};
inline constexpr EpsonRecordLayout IMPRIMIRITEMTIQUEG{"IMPRIMIRITEMTIQUEG",
                                                      epson_fields::IMPRIMIRITEMTIQUEG};
inline constexpr EpsonRecordLayout IMPRIMIRTEXTOG{"IMPRIMIRTEXTOG", epson_fields::IMPRIMIRTEXTOG};
inline constexpr EpsonRecordLayout IMPRIMIRVARIASLINEASG{"IMPRIMIRVARIASLINEASG",
                                                         epson_fields::IMPRIMIRVARIASLINEASG};
inline constexpr EpsonRecordLayout IMPRIMIRSUBTOTALDNFHG{"IMPRIMIRSUBTOTALDNFHG",
                                                         epson_fields::IMPRIMIRSUBTOTALDNFHG};
inline constexpr EpsonRecordLayout IMPRIMIRSUBTOTALTIQUEG{"IMPRIMIRSUBTOTALTIQUEG",
                                                          epson_fields::IMPRIMIRSUBTOTALTIQUEG};
inline constexpr EpsonRecordLayout IMPRIMIRPAGODNFHG{"IMPRIMIRPAGODNFHG",
                                                     epson_fields::IMPRIMIRPAGODNFHG};
inline constexpr EpsonRecordLayout IMPRIMIRPAGOTIQUEG{"IMPRIMIRPAGOTIQUEG",
                                                      epson_fields::IMPRIMIRPAGOTIQUEG};
// The one pair whose two layouts have the same fields. The record name is still distinct, so the
// choice by document type matters here too.
inline constexpr EpsonRecordLayout IMPRIMIRDESCUENTODNFHG{"IMPRIMIRDESCUENTODNFHG",
                                                          epson_fields::IMPRIMIRDESCUENTOG};
inline constexpr EpsonRecordLayout IMPRIMIRDESCUENTOTIQUEG{"IMPRIMIRDESCUENTOTIQUEG",
                                                           epson_fields::IMPRIMIRDESCUENTOG};
inline constexpr EpsonRecordLayout IMPRIMIROTROSTRIBUTOSG{"IMPRIMIROTROSTRIBUTOSG",
                                                          epson_fields::IMPRIMIROTROSTRIBUTOSG};
// Built on a std::array from Join, where most other layouts use a plain array; the layout accepts
// both.
inline constexpr EpsonRecordLayout CERRARDOCUMENTODNFHG{"CERRARDOCUMENTODNFHG",
                                                        epson_fields::CERRARDOCUMENTODNFHG};
inline constexpr EpsonRecordLayout CERRARDOCUMENTOTIQUEG{"CERRARDOCUMENTOTIQUEG",
                                                         epson_fields::CERRARDOCUMENTOTIQUEG};
// The Z range goes with the ZETA records and the date range with the FECHA records. Since both are
// 123 characters long, a mix-up would not show in the length, only in the field names.
inline constexpr EpsonRecordLayout DESCARGARREPORTEZETAG{"DESCARGARREPORTEZETAG",
                                                         epson_fields::RANGOZETA};
inline constexpr EpsonRecordLayout DESCARGARREPORTEFECHAG{"DESCARGARREPORTEFECHAG",
                                                          epson_fields::RANGOFECHA};
inline constexpr EpsonRecordLayout AUDITORIAFECHAG{"AUDITORIAFECHAG", epson_fields::RANGOFECHA};
inline constexpr EpsonRecordLayout AUDITORIAZETAG{"AUDITORIAZETAG", epson_fields::RANGOZETA};
// This and the next two layouts differ in their names alone, so an image for one has the right
// shape for the others, and only the chosen layout tells them apart.
inline constexpr EpsonRecordLayout SETCOLAG{"SETCOLAG", epson_fields::LINEAYTEXTO};
inline constexpr EpsonRecordLayout SETENCABEZADOG{"SETENCABEZADOG", epson_fields::LINEAYTEXTO};
inline constexpr EpsonRecordLayout ESTABLECIMIENTOG{"ESTABLECIMIENTOG", epson_fields::LINEAYTEXTO};
inline constexpr EpsonRecordLayout SETFECHAHORAG{"SETFECHAHORAG", epson_fields::SETFECHAHORAG};
inline constexpr EpsonRecordLayout SETRESPONSABILIDADIVAG{"SETRESPONSABILIDADIVAG",
                                                          epson_fields::SETRESPONSABILIDADIVAG};
inline constexpr EpsonRecordLayout SETTASAIVAESTANDARG{"SETTASAIVAESTANDARG",
                                                       epson_fields::SETTASAIVAESTANDARG};
// TIPODOCUMENTO is at 0 here but at 164 in ABRIRDOCUMENTOG, so a field must be located through its
// own record's layout, not by its name alone.
inline constexpr EpsonRecordLayout EMITIRDUPLICADOG{"EMITIRDUPLICADOG",
                                                    epson_fields::EMITIRDUPLICADOG};

}  // namespace kvr

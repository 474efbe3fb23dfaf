// The parameter records that FiscalPrinterEpson builds itself from numbers or a text, for the
// commands that take plain values. The records that requests fill live with the request mapping.
#pragma once

#include "fiscal/epson_record.h"

namespace kvr {

namespace epson_fields {
inline constexpr EpsonField LINEA[] = {LongField("LINEA")};
inline constexpr EpsonField LINEAS[] = {LongField("LINEAS")};
inline constexpr EpsonField TIPODOCUMENTO[] = {LongField("TIPODOCUMENTO")};
inline constexpr EpsonField TIPOREPORTE[] = {StringField("TIPOREPORTE")};
inline constexpr EpsonField SETPORTG[] = {ByteField("PORT"), LongField("BAUDRATE")};
}  // namespace epson_fields

inline constexpr EpsonRecordLayout GETENCABEZADOG{"GETENCABEZADOG", epson_fields::LINEA};
inline constexpr EpsonRecordLayout GETCOLAG{"GETCOLAG", epson_fields::LINEA};
inline constexpr EpsonRecordLayout AVANCEPAPELG{"AVANCEPAPELG", epson_fields::LINEAS};
inline constexpr EpsonRecordLayout INFORMACIONG{"INFORMACIONG", epson_fields::TIPODOCUMENTO};
inline constexpr EpsonRecordLayout CERRARJORNADAFISCALG{"CERRARJORNADAFISCALG",
                                                        epson_fields::TIPOREPORTE};
inline constexpr EpsonRecordLayout SETPORTG{"SETPORTG", epson_fields::SETPORTG};

}  // namespace kvr

/*
 * Holds the return codes as constant data, each with its message and a group title, and hands the
 * whole list out as one read-only span. The codes are text, not numbers: some contain hexadecimal
 * letters, as 10C or A0F, and their length runs from one to four characters. Apart from the
 * success row, a row takes its title from the named constants, so a group's wording is changed in
 * one place. No lookup happens here, but row order is part of the data, because one code occurs
 * twice.
 */
#include "fiscal/epson_return_codes.h"

namespace kvr {

namespace {

// Title of the codes 1, 2 and 3. These are so short that a search has to compare whole codes: a
// prefix test for 1 would also accept 101, 10C and 1003. The success row, code 0, is not in this
// group and carries a literal title instead of a constant.
constexpr std::string_view kEsenciales = "Retornos Esenciales";
// Title of the codes 101 to 10C. The escape \xe9 is a single Latin-1 byte, an e with acute accent,
// and is not valid UTF-8 by itself, so UTF-8 output needs a conversion first. A hex escape
// swallows every hex digit after it. Here an r follows and the literal can stay whole, while the
// message of 104 is split after \xe9 because the c of the next syllable would join the escape.
constexpr std::string_view kGenericos = "Retornos sobre Comandos Gen\xe9ricos";
// Title of the codes 201 to 251. The numbering is hexadecimal in style, with 209 followed by 20A
// and 20F by 210, so a decimal parse of 20A would stop at 20 and lose the last character. It also
// has gaps, such as 216 followed by 219, so a row's position cannot be computed from its code.
constexpr std::string_view kProtocolo = "Retornos sobre Campos de Protocolo";
// Title of the codes 301 to 30D. The message of 304 has | characters between its words, as do some
// messages in other groups. They are part of the stored text and leave through the span unchanged,
// so code that compares, measures or prints a message has to reckon with them.
constexpr std::string_view kHardware = "Retornos sobre Problemas de Hardware";
// Title of the codes 401 to 456. The group has wide gaps: 402 is followed by 404, and 405 by 430.
// A code such as 403 therefore has no row at all, and a search that finds nothing is a different
// result from finding the row for 0, which reports success.
constexpr std::string_view kInicializacion = "Retornos de Inicializaci\xf3n";
// Title of the codes 501 to 556. The word after "Retornos de" also opens the title in kEthernet,
// so a search for that word alone would mix the two groups; compare the full title. The n after
// \xf3 is not a hex digit, which is why this literal needs no split.
constexpr std::string_view kConfiguracion = "Retornos de Configuraci\xf3n";
// Title of just two codes, 601 and 604. It does not gather everything about the transaction
// memory: 309, a failure of that same memory, stands under kHardware. To find all rows on a
// subject, read the messages rather than filter by title.
constexpr std::string_view kMemoria = "Retornos sobre Memoria de Transacciones";
// Title of the codes 801 to 819. For three-character codes the title follows the first character,
// not the subject: 451 and 50A also concern an open fiscal day, yet they carry the titles of the 4
// and 5 groups. A new three-character row keeps this pattern if its title is picked by that first
// character.
constexpr std::string_view kJornada = "Retornos sobre Jornada";
// Title of the codes 901 to 91E. In the message of 90F the literal is cut between \xed and the
// final a, since a is a hex digit and would be read into the escape. Escapes are converted before
// neighbouring literals are joined, so the cut leaves no trace in the finished text.
constexpr std::string_view kTransacciones = "Retornos sobre Transacciones Gen\xe9ricas";
// Title of the codes A01 to A33. Both rows for A33 carry it, so the title is the same whichever
// row is found and only the message depends on their order; swapping them would change the text
// reported for A33. The letters are capitals, so an exact comparison with a33 finds nothing.
constexpr std::string_view kTique = "Retornos sobre Tique Fiscal";
// Title of the codes B01 to B1D; the sequence skips from B0E to B11. Accents before b, c or d are
// frequent in these messages, and each needs a split literal. B08 needs two, one before "dito" and
// one before "bito", because both d and b count as hex digits.
constexpr std::string_view kFactura = "Retornos sobre Tique-FAC/NDD/NDC";
// Title of a single code, E02. The whole text is also the beginning of kHomologados, so a test for
// titles that start with it would take in the codes 1003 to 1015 as well. Only full equality
// separates the two groups.
constexpr std::string_view kNoFiscal = "Retornos sobre Documento No Fiscal";
// Title of the codes 1003 to 1015, the first with four characters. Cutting a code to three would
// turn 1014 into 101, which is another row with another meaning. The group stands after E02
// although 1003 sorts before 101 as text, so the table is not in string order and a binary search
// over it would miss rows.
constexpr std::string_view kHomologados = "Retornos sobre Documento No Fiscal Homologados";
// Title of the codes 2005 to 2009. The message of 2007 is built from several adjacent literals,
// which are joined with nothing added between them. The space at the end of a piece, as in "IVA ",
// is therefore what keeps two words apart and must survive any rewrapping of the lines.
constexpr std::string_view kOtros = "Otros Retornos";
// Title of the codes 7001 to 7006, which close the table. No end marker follows: 7006 is an
// ordinary row, and a loop has to stop by the span's size. The array takes its length from its
// rows, so a row added here or in another group needs no count to be updated.
constexpr std::string_view kEthernet = "Configuraci\xf3n de Ethernet";

// Tried in this order; the first equal code wins.
constexpr EpsonReturnCode kReturnCodes[] = {
    // Success reads as the message first, like every other code, with the row's own title.
    {"0", "Resultado Exitoso", "Titulo"},

    {"1", "Error interno", kEsenciales},
    {"2", "Error de inicializaci\xf3n del equipo", kEsenciales},
    {"3", "Error de proceso interno del equipo", kEsenciales},

    {"101", "Comando inv\xe1lido para el estado actual", kGenericos},
    {"102", "Comando no reconocido por el equipo", kGenericos},
    {"103", "Comando inv\xe1lido para el documento en curso", kGenericos},
    {"104",
     "Comando aceptado solamente en modo t\xe9"
     "cnico",
     kGenericos},
    {"105", "Comando no permitido en modo fiscal", kGenericos},
    {"106", "Comando no permitido en modo entrenamiento", kGenericos},
    {"107", "Comando que requiere el puente de servicio colocado", kGenericos},
    {"108", "Comando no disponible en este modelo de impresora", kGenericos},
    {"109", "Comando rechazado por falta de memoria de trabajo", kGenericos},
    {"10C", "Comando cancelado por el operador desde el panel del equipo", kGenericos},

    {"201", "El frame no contiene el largo m\xednimo aceptado", kProtocolo},
    {"202", "El frame excede el largo m\xe1ximo aceptado", kProtocolo},
    {"203", "Cantidad de campos del comando inv\xe1lida", kProtocolo},
    {"204", "Campo de datos con formato inv\xe1lido", kProtocolo},
    {"205", "Campo num\xe9rico con caracteres no num\xe9ricos", kProtocolo},
    {"206", "Campo num\xe9rico fuera del rango permitido", kProtocolo},
    {"207", "Campo de texto con caracteres no imprimibles", kProtocolo},
    {"208", "Campo de texto que excede la longitud permitida", kProtocolo},
    {"209", "Campo obligatorio vac\xedo", kProtocolo},
    {"20A", "Campo de fecha con formato inv\xe1lido", kProtocolo},
    {"20B", "Campo de hora con formato inv\xe1lido", kProtocolo},
    {"20C", "Fecha fuera del rango permitido", kProtocolo},
    {"20D", "Hora fuera del rango permitido", kProtocolo},
    {"20E", "Campo de extensi\xf3n del comando inv\xe1lido", kProtocolo},
    {"20F", "Valor de bandera inv\xe1lido en la extensi\xf3n del comando", kProtocolo},
    {"210", "Cantidad de decimales inv\xe1lida en un campo num\xe9rico", kProtocolo},
    {"211", "Campo de importe con un signo no permitido", kProtocolo},
    {"212",
     "C\xf3"
     "digo de tasa de IVA inv\xe1lido",
     kProtocolo},
    {"213",
     "C\xf3"
     "digo de condici\xf3n frente al IVA inv\xe1lido",
     kProtocolo},
    {"214",
     "C\xf3"
     "digo de unidad de medida inv\xe1lido",
     kProtocolo},
    {"215",
     "C\xf3"
     "digo de forma de pago inv\xe1lido",
     kProtocolo},
    {"216", "N\xfamero de l\xednea fuera del rango permitido", kProtocolo},
    {"219",
     "C\xf3"
     "digo de barras con formato inv\xe1lido",
     kProtocolo},
    {"220",
     "Al enviar un \xedtem nunca pueden estar los dos campos: |C\xf3"
     "digo del item MTX y C\xf3"
     "digo interno",
     kProtocolo},
    {"250", "Suma de control del frame inv\xe1lida", kProtocolo},
    {"251", "Secuencia del frame repetida o fuera de orden", kProtocolo},

    {"301", "Error de hardware", kHardware},
    {"302", "Impresora fuera de l\xednea", kHardware},
    {"303", "Error en el mecanismo impresor", kHardware},
    {"304",
     "Problemas de papel, no se encuentra en condiciones para |realizar la acci\xf3n requerida, "
     "verificar si hay |papel en rollo, slip o validaci\xf3n al mismo tiempo",
     kHardware},
    {"305", "Tapa de la impresora abierta durante la impresi\xf3n", kHardware},
    {"306", "Falla de la cuchilla de corte de papel", kHardware},
    {"307", "Falla en el reloj de tiempo real", kHardware},
    {"308", "Falla en la memoria fiscal", kHardware},
    {"309", "Falla en la memoria de transacciones", kHardware},
    {"30A", "Falla en la memoria de trabajo del equipo", kHardware},
    {"30B",
     "Bater\xed"
     "a del reloj interno agotada",
     kHardware},
    {"30C", "Tensi\xf3n de alimentaci\xf3n fuera de rango", kHardware},
    {"30D", "Temperatura del cabezal de impresi\xf3n fuera de rango", kHardware},

    {"401", "N\xfamero de serie inv\xe1lido", kInicializacion},
    {"402", "N\xfamero de serie ya configurado, no puede modificarse", kInicializacion},
    {"404",
     "Aun no se realiz\xf3 al menos uno de los dos tipos de descargas requeridas |para las "
     "jornadas "
     "fiscales. Descarga completa o descarga de documentos tipo A",
     kInicializacion},
    {"405", "CUIT del contribuyente inv\xe1lido", kInicializacion},
    {"430", "Equipo no inicializado", kInicializacion},
    {"436", "Equipo ya inicializado, no puede inicializarse nuevamente", kInicializacion},
    {"437", "Punto de venta inv\xe1lido", kInicializacion},
    {"438", "Fecha de inicio de actividades inv\xe1lida", kInicializacion},
    {"439", "Responsabilidad frente al IVA del emisor inv\xe1lida", kInicializacion},
    {"43A", "N\xfamero de ingresos brutos del emisor inv\xe1lido", kInicializacion},
    {"43B", "Raz\xf3n social del emisor no configurada", kInicializacion},
    {"43C", "Certificado digital no cargado", kInicializacion},
    {"43D", "Certificado digital inv\xe1lido", kInicializacion},
    {"43E", "Certificado digital vencido", kInicializacion},
    {"43F", "Solicitud de certificado digital no generada", kInicializacion},
    {"440", "Clave privada del equipo no generada", kInicializacion},
    {"441", "Certificado digital que no corresponde al equipo", kInicializacion},
    {"442", "Cadena de certificaci\xf3n del certificado digital incompleta", kInicializacion},
    {"450", "Baja fiscal ya realizada, el equipo no admite documentos fiscales", kInicializacion},
    {"451", "Baja fiscal no permitida con la jornada fiscal abierta", kInicializacion},
    {"452", "Baja fiscal no permitida con descargas de jornadas pendientes", kInicializacion},
    {"453",
     "Imposible descargar el archivo de solicitud de baja fiscal (SFB),| ya que no existe una baja "
     "fiscal previamente",
     kInicializacion},
    {"454", "Archivo de solicitud de baja fiscal ya descargado", kInicializacion},
    {"455", "Imposible generar el archivo de solicitud de baja fiscal", kInicializacion},
    {"456",
     "C\xf3"
     "digo de baja fiscal inv\xe1lido",
     kInicializacion},

    {"501", "Fecha / Hora no configurada", kConfiguracion},
    {"502", "Fecha anterior a la del \xfaltimo cierre de jornada fiscal", kConfiguracion},
    {"503", "Fecha / Hora inv\xe1lida", kConfiguracion},
    {"505", "L\xednea de encabezado fuera de rango", kConfiguracion},
    {"506", "L\xednea de cola fuera de rango", kConfiguracion},
    {"507", "Tasa de IVA est\xe1ndar inv\xe1lida", kConfiguracion},
    {"508", "Tasa de IVA no configurada", kConfiguracion},
    {"509", "Responsabilidad frente al IVA no configurada", kConfiguracion},
    {"50A", "Configuraci\xf3n no permitida con la jornada fiscal abierta", kConfiguracion},
    {"50B", "Configuraci\xf3n no permitida con un documento en curso", kConfiguracion},
    {"511", "Datos del establecimiento inv\xe1lidos", kConfiguracion},
    {"512", "L\xednea de establecimiento fuera de rango", kConfiguracion},
    {"513", "Logo del comercio inv\xe1lido", kConfiguracion},
    {"514", "Logo del comercio no cargado", kConfiguracion},
    {"515", "Par\xe1metro de configuraci\xf3n inv\xe1lido", kConfiguracion},
    {"516", "Par\xe1metro de configuraci\xf3n no modificable", kConfiguracion},
    {"518", "Medio de pago no configurado", kConfiguracion},
    {"519", "Cantidad de medios de pago configurados excedida", kConfiguracion},
    {"520", "Configuraci\xf3n del scanner inv\xe1lida", kConfiguracion},
    {"521", "Configuraci\xf3n del corte de papel inv\xe1lida", kConfiguracion},
    {"522", "Configuraci\xf3n del caj\xf3n de dinero inv\xe1lida", kConfiguracion},
    {"523", "Configuraci\xf3n de impresi\xf3n de leyendas inv\xe1lida", kConfiguracion},
    {"524", "Configuraci\xf3n del tipo de letra inv\xe1lida", kConfiguracion},
    {"525", "Configuraci\xf3n de la densidad de impresi\xf3n inv\xe1lida", kConfiguracion},
    {"526", "Configuraci\xf3n de copias de documentos inv\xe1lida", kConfiguracion},
    {"527", "Configuraci\xf3n de la zona horaria inv\xe1lida", kConfiguracion},
    {"550", "Cambio de responsabilidad frente al IVA no permitido", kConfiguracion},
    {"555", "Cambio de fecha no permitido antes del pr\xf3ximo cierre de jornada", kConfiguracion},
    {"556", "Cantidad de cambios de fecha y hora de la jornada excedida", kConfiguracion},

    {"601", "Memoria de transacciones llena", kMemoria},
    {"604", "Memoria de transacciones con desperfectos", kMemoria},

    {"801", "Requiere per\xedodo de actividades iniciado", kJornada},
    {"802", "Per\xedodo de actividades ya iniciado", kJornada},
    {"803", "Jornada fiscal abierta, requiere cierre Z", kJornada},
    {"804", "Jornada fiscal sin movimientos para el cierre", kJornada},
    {"807", "Jornada fiscal excedida en tiempo, requiere cierre Z", kJornada},
    {"808", "Cantidad de documentos de la jornada fiscal excedida", kJornada},
    {"809", "Memoria fiscal llena, no admite m\xe1s cierres Z", kJornada},
    {"80A", "Cierre Z no permitido con un documento en curso", kJornada},
    {"80B", "N\xfamero de cierre Z inv\xe1lido", kJornada},
    {"80C", "Rango de cierres Z inv\xe1lido", kJornada},
    {"810", "Rango de fechas inv\xe1lido", kJornada},
    {"811", "No hay cierres Z en el rango solicitado", kJornada},
    {"812", "No hay datos en el rango de fechas solicitado", kJornada},
    {"813", "Descarga de reporte en curso, no puede iniciarse otra", kJornada},
    {"814", "Descarga de reporte no iniciada", kJornada},
    {"815", "Descarga de reporte finalizada, no hay m\xe1s datos", kJornada},
    {"816",
     "Auditor\xed"
     "a en curso, no puede iniciarse otra",
     kJornada},
    {"817",
     "Auditor\xed"
     "a no iniciada",
     kJornada},
    {"818", "Tipo de reporte inv\xe1lido", kJornada},
    {"819", "Reporte X no permitido con un documento en curso", kJornada},

    {"901", "Overflow", kTransacciones},
    {"902", "Importe total del documento negativo", kTransacciones},
    {"903", "Cantidad de \xedtems del documento excedida", kTransacciones},
    {"904", "Tipo de documento inv\xe1lido", kTransacciones},
    {"905", "Documento ya abierto, no puede abrirse otro", kTransacciones},
    {"906", "No hay un documento abierto", kTransacciones},
    {"907", "Monto de pago insuficiente para cerrar el documento", kTransacciones},
    {"908", "Cantidad de pagos del documento excedida", kTransacciones},
    {"909", "Documento sin \xedtems, no puede cerrarse", kTransacciones},
    {"90A", "Cantidad del \xedtem inv\xe1lida", kTransacciones},
    {"90B", "Precio unitario del \xedtem inv\xe1lido", kTransacciones},
    {"90F",
     "Descripci\xf3n del \xedtem vac\xed"
     "a",
     kTransacciones},
    {"910", "Monto del descuento o recargo mayor que el subtotal", kTransacciones},
    {"91E", "Documento cancelado por falta de papel", kTransacciones},

    {"A01", "No permitido luego de descuentos / ajustes sobre el subtotal", kTique},
    {"A02", "Cantidad de descuentos o recargos sobre el subtotal excedida", kTique},
    {"A03", "Descuento mayor que el monto del \xedtem", kTique},
    {"A04", "\xcdtem con monto cero no permitido", kTique},
    {"A05", "Cantidad de \xedtems del tique excedida", kTique},
    {"A06", "Monto total del tique excedido", kTique},
    {"A07", "Pago no permitido antes de un \xedtem", kTique},
    {"A0A", "\xcdtem no permitido luego de un pago", kTique},
    {"A0B", "Monto de pago inv\xe1lido", kTique},
    {"A0C", "Devoluci\xf3n de envases no permitida en este documento", kTique},
    {"A0F", "Bonificaci\xf3n mayor que el monto acumulado de la tasa de IVA", kTique},
    {"A10", "Anulaci\xf3n de \xedtem sin un \xedtem previo que le corresponda", kTique},
    {"A31", "Descuento o ajuste particular no permitido luego de un pago", kTique},
    {"A32",
     "Imposible aplicar el descuento/ajuste particular. No se encontr\xf3 |un \xedtem que "
     "corresponda a "
     "la misma tasa de IVA y c\xf3"
     "digo de |condici\xf3n frente al IVA",
     kTique},
    {"A33", "Operaci\xf3n no permitida luego de Otros tributos", kTique},
    // Shares A33's code, so the first match never reaches it; kept as the printer documents it.
    {"A33",
     "Otros tributos del tipo percepciones no soportado en Tique y |Tique Nota de Cr\xe9"
     "dito",
     kTique},

    {"B01", "Tipo de documento del comprador inv\xe1lido", kFactura},
    {"B02", "N\xfamero de documento del comprador inv\xe1lido", kFactura},
    {"B03", "Responsabilidad frente al IVA del comprador inv\xe1lida", kFactura},
    {"B04", "Nombre del comprador no cargado", kFactura},
    {"B05", "Domicilio del comprador no cargado", kFactura},
    {"B06", "Datos del comprador no permitidos en este tipo de documento", kFactura},
    {"B07", "Datos del comprador requeridos para abrir el documento", kFactura},
    {"B08",
     "Documento asociado requerido para la nota de cr\xe9"
     "dito o d\xe9"
     "bito",
     kFactura},
    {"B09", "Documento asociado inv\xe1lido", kFactura},
    {"B0A", "Cantidad de documentos asociados excedida", kFactura},
    {"B0B", "Tipo de comprobante incompatible con la responsabilidad del comprador", kFactura},
    {"B0C", "Tipo de comprobante incompatible con la responsabilidad del emisor", kFactura},
    {"B0D", "Monto total excedido para un comprador no identificado", kFactura},
    {"B0E", "Cheque de reintegro a turista no permitido en este documento", kFactura},
    {"B11", "Comprobante de origen requerido", kFactura},
    {"B12", "Comprobante de origen inv\xe1lido", kFactura},
    {"B13", "Datos del transportista incompletos", kFactura},
    {"B14", "Datos del chofer incompletos", kFactura},
    {"B15",
     "Dominio del veh\xed"
     "culo inv\xe1lido",
     kFactura},
    {"B16",
     "Factura de d\xe9"
     "bito requerida para este documento",
     kFactura},
    {"B17",
     "Factura de d\xe9"
     "bito inv\xe1lida",
     kFactura},
    {"B18", "Tique-Factura M no habilitado para el emisor", kFactura},
    {"B19", "Tique-Factura A no habilitado para el emisor", kFactura},
    {"B1A", "Leyenda obligatoria del Tique-Factura M no impresa", kFactura},
    {"B1B",
     "C\xf3"
     "digo de autorizaci\xf3n del comprobante inv\xe1lido",
     kFactura},
    {"B1C", "Cuenta corriente no permitida con pago autom\xe1tico", kFactura},
    {"B1D", "Comprador no habilitado para este tipo de comprobante", kFactura},

    {"E02",
     "Exceso de c\xf3"
     "digo de barras dentro del documento",
     kNoFiscal},

    {"1003", "Error interno al sumar monto de importe en un DNFH", kHomologados},
    {"1004", "Error interno al sumar monto de descuento en un DNFH", kHomologados},
    {"1005", "Tipo de DNFH inv\xe1lido", kHomologados},
    {"1006", "Descuentos/Recargos no permitido en DNFH Remito R/X, |Recibo X o Donaciones",
     kHomologados},
    {"1007", "Pago no permitido en este DNFH", kHomologados},
    {"1008", "Datos del receptor requeridos en este DNFH", kHomologados},
    {"1014", "N\xfamero de remito inv\xe1lido", kHomologados},
    {"1015",
     "La raz\xf3n social, el domicilio y el tipo y n\xfamero de documento |del beneficiario, son "
     "requeridos en Donaciones",
     kHomologados},

    {"2005",
     "C\xf3"
     "digo de unidad de medida reservado",
     kOtros},
    {"2006",
     "C\xf3"
     "digo de unidad de medida no habilitado",
     kOtros},
    {"2007",
     "S\xf3lo se permite una Condici\xf3n frente al IVA del tipo Gravado |(observar que la tasa de "
     "IVA "
     "es distinto de Cero)",
     kOtros},
    {"2008",
     "C\xf3"
     "digo de condici\xf3n frente al IVA no permitido para el tipo de documento",
     kOtros},
    {"2009", "Tasa de IVA que no corresponde a la condici\xf3n frente al IVA informada", kOtros},

    {"7001", "Cable de red desconectado", kEthernet},
    {"7002", "Direcci\xf3n IP inv\xe1lida", kEthernet},
    {"7003", "M\xe1scara de red inv\xe1lida", kEthernet},
    {"7004", "Puerta de enlace inv\xe1lida", kEthernet},
    {"7005", "Error en DHCP", kEthernet},
    {"7006", "Direcci\xf3n IP en uso por otro equipo de la red", kEthernet},
};

}  // namespace

// Returns a view of the table, not a copy. The array has static storage, so the span stays valid
// for the whole run, and since the data is constant, readers need no lock. The order has to
// survive further processing: a map filled from front to back that overwrites existing keys would
// end up with the second A33 message, while one that keeps the first entry agrees with a scan from
// the front.
std::span<const EpsonReturnCode> EpsonReturnCodes() { return kReturnCodes; }

}  // namespace kvr

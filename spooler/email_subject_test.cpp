#include "spooler/email_subject.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

struct SubjectCase {
  const char* subject;
  const char* header;
};

TEST(EncodeEmailSubject, EncodesOnceAsOneWordWithItsTrueLabel) {
  const SubjectCase cases[] = {
      {"", "=?iso-8859-1?Q?\?="},
      {"Factura 0001-00000042   ", "=?iso-8859-1?Q?Factura_0001-00000042?="},
      {"Pedido \xF1", "=?iso-8859-1?Q?Pedido_=F1?="},
      // Already an encoded word: its text, encoded once.
      {"=?iso-8859-1?Q?Caf=E9_listo?=", "=?iso-8859-1?Q?Caf=E9_listo?="},
      {"=?utf-8?B?QcOxbyBudWV2bw==?=", "=?iso-8859-1?Q?A=F1o_nuevo?="},
      // The characters Windows-1252 adds at 0x80-0x9F make the label windows-1252.
      {"Precio \x96 10 \x80", "=?windows-1252?Q?Precio_=96_10_=80?="},
      {"=?utf-8?B?4oKsIDU=?=", "=?windows-1252?Q?=80_5?="},
      // Only looks like one: sent as written.
      {"=?no es?=", "=?iso-8859-1?Q?=3D=3Fno_es=3F=3D?="},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeEmailSubject(c.subject), c.header) << c.subject;
}

}  // namespace
}  // namespace kvr

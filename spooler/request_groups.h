// The two groups the scan fills from a "SENDMAIL" or "SENDSMS" row and hands by value to the
// e-mail and SMS senders. Plain values.
#pragma once

#include "platform/data/fixed_string.h"

namespace kvr {

struct EmailRequest {
  FixedString<255> PEMAILFROM;
  FixedString<255> PEMAILTO;
  FixedString<255> PEMAILSUBJECT;
  FixedString<255> PEMAILCC;
  FixedString<255> PEMAILBCC;
  FixedString<8192> PEMAILFILELIST;
  FixedString<8192> PEMAILEMBEDLIST;
  FixedString<100000> PEMAILMESSAGETEXT;
  FixedString<100000> PEMAILMESSAGEHTML;
  FixedString<255> PEMAILSETTINGSPATH;
  long PEMAILTEST = 0;
  FixedString<255> PHELO;
  long PSSL = 0;
  long PSTARTTLS = 0;
  long PSIGN = 0;
  long PHIDE = 0;
  FixedString<255> PSERVER;
  long PPORT = 0;
  FixedString<255> PEMAILREPLYTO;
  FixedString<255> PSMTPUSER;
  FixedString<255> PPASSWORD;
  long PSSLMETHOD = 0;
  FixedString<8192> PEMAILFILENAMELIST;
};

struct SmsRequest {
  FixedString<255> APIKEY;
  FixedString<255> ALIAS;
  FixedString<255> TELEFONOMOVIL;
  FixedString<255> MENSAJE;
};

}  // namespace kvr

// The subject of an outgoing e-mail as it goes into its header: one Q-encoded word labelled
// iso-8859-1, or windows-1252 when it holds one of that character set's own characters at
// 0x80-0x9F (an empty subject is the bare iso-8859-1 word). A subject that already is an encoded
// word is decoded first, so that it is never encoded twice. Pure function.
#pragma once

#include <string>
#include <string_view>

namespace kvr {

std::string EncodeEmailSubject(std::string_view subject);

}  // namespace kvr

#include "spooler/sms_gateway.h"

#include <array>

#include "platform/data/text.h"
#include "platform/net/url_encoding.h"
#include "platform/runtime/settings_store.h"

namespace kvr {

namespace {

constexpr std::size_t kAliasLength = 20;

// The reply is read by text search, not as JSON: each member's value is what stands between
// its two delimiters.
struct ReplyMember {
  std::string_view label;
  std::string_view left;
  std::string_view right;
};
constexpr std::array<ReplyMember, 2> kReplyMembers = {{
    {"code:", "code\":", ",\"message"},
    {"message:", "message\":\"", "\",\""},
}};

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == ':' || c == '[' || c == ']';
}

}  // namespace

std::string_view SmsHostProblem(std::string_view host) {
  const std::string value = TrimRight(host);
  if (value.empty() || value == SettingsStore::kUnknown) return kSmsHostNotConfigured;
  // The API key goes to this host only: nothing in it may add a path, a user or a query.
  for (char c : value) {
    if (!IsHostCharacter(c)) return kSmsHostNotValid;
  }
  return {};
}

std::string SmsGatewayUrl(std::string_view host, const SmsRequest& request) {
  const std::string alias = TrimRight(request.ALIAS.Value().substr(0, kAliasLength));
  return "https://" + TrimRight(host) + "/api/0.2/" + "?alias=" + PercentEncodeUtf8(alias) +
         "&apikey=" + PercentEncodeUtf8(request.APIKEY.Trimmed()) + "&cmd=enviar" +
         "&num=" + PercentEncodeUtf8(request.TELEFONOMOVIL.Trimmed()) +
         "&msj=" + PercentEncodeUtf8(request.MENSAJE.Trimmed());
}

std::string SmsReplyAnswer(std::string_view reply) {
  std::string answer;
  for (const ReplyMember& member : kReplyMembers) {
    if (!answer.empty()) answer += '|';
    answer += member.label;
    answer += Between(reply, member.left, member.right);
  }
  return answer;
}

}  // namespace kvr

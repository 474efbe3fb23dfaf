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

SmsReplyStatus SmsReplyStatusOf(std::string_view reply) {
  SmsReplyStatus found;
  const std::string_view line = reply.substr(0, reply.find_first_of("\r\n"));
  if (line.substr(0, 5) != "HTTP/") return found;
  const std::size_t code_at = line.find(' ');
  if (code_at == std::string_view::npos || line.size() < code_at + 4) return found;
  int status = 0;
  for (char c : line.substr(code_at + 1, 3)) {
    if (c < '0' || c > '9') return found;
    status = status * 10 + (c - '0');
  }
  const std::string_view rest = line.substr(code_at + 4);
  if (!rest.empty() && rest[0] != ' ') return found;
  found.status = status;
  found.reason = TrimRight(rest.substr(rest.empty() ? 0 : 1));
  return found;
}

std::string SmsReplyAnswer(std::string_view reply) {
  std::array<std::string, kReplyMembers.size()> values;
  for (std::size_t i = 0; i < kReplyMembers.size(); ++i) {
    values[i] = Between(reply, kReplyMembers[i].left, kReplyMembers[i].right);
  }
  // An error page of the gateway or of something before it (a proxy, a load balancer) names
  // nothing of the gateway's: its status line does.
  if (const SmsReplyStatus status = SmsReplyStatusOf(reply);
      values[0].empty() && status.status != 0 && !status.Succeeded()) {
    values = {std::to_string(status.status), status.reason};
  }
  std::string answer;
  for (std::size_t i = 0; i < kReplyMembers.size(); ++i) {
    if (!answer.empty()) answer += '|';
    answer += kReplyMembers[i].label;
    answer += values[i];
  }
  return answer;
}

}  // namespace kvr

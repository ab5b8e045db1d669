// The receive path of a network port: whatever a server sends, the client's
// receiver takes it the same way in one piece or split anywhere (the first
// byte chooses where), makes no more line items than it was given bytes,
// keeps answers within their bound, replies only with whole negotiations,
// and gets back exactly the data the same bytes stand for when sent as data.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "serial/rfc2217_stream.h"

using namespace orv::serial::rfc2217;

namespace {

struct Taken {
  std::vector<LineItem> line;
  std::vector<Answer> answers;
  std::vector<std::uint8_t> replies;
  std::vector<OptionState> options;
};

Taken Drain(ClientReceiver& r) {
  Taken t{{r.line().begin(), r.line().end()}, {r.answers().begin(), r.answers().end()},
          r.replies(), {}};
  for (int option = 0; option < 256; ++option) {
    t.options.push_back(r.Ours(static_cast<std::uint8_t>(option)));
    t.options.push_back(r.Theirs(static_cast<std::uint8_t>(option)));
  }
  return t;
}

bool Same(const Taken& a, const Taken& b) {
  if (a.line.size() != b.line.size() || a.answers.size() != b.answers.size()) return false;
  for (std::size_t i = 0; i < a.line.size(); ++i)
    if (a.line[i].kind != b.line[i].kind || a.line[i].byte != b.line[i].byte) return false;
  for (std::size_t i = 0; i < a.answers.size(); ++i)
    if (a.answers[i].command != b.answers[i].command || a.answers[i].value != b.answers[i].value)
      return false;
  return a.replies == b.replies && a.options == b.options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> stream(bytes + 1, size - 1);

  ClientReceiver whole;
  whole.Take(stream);
  const Taken once = Drain(whole);

  ClientReceiver split;
  const std::size_t at = stream.empty() ? 0 : bytes[0] % (stream.size() + 1);
  split.Take(stream.first(at));
  split.Take(stream.subspan(at));
  if (!Same(once, Drain(split))) std::abort();

  if (once.line.size() > stream.size()) std::abort();
  for (const Answer& a : once.answers)
    if (a.value.size() >= TelnetDecoder::kMaxPayload) std::abort();
  if (once.replies.size() % 3 != 0) std::abort();
  for (std::size_t i = 0; i < once.replies.size(); i += 3)
    if (once.replies[i] != kIac || once.replies[i + 1] < kWill) std::abort();

  std::vector<std::uint8_t> escaped;
  AppendData(escaped, stream);
  ClientReceiver data;
  data.Take(escaped);
  const Taken plain = Drain(data);
  if (plain.line.size() != stream.size() || !plain.answers.empty() || !plain.replies.empty())
    std::abort();
  for (std::size_t i = 0; i < stream.size(); ++i)
    if (plain.line[i].kind != LineItem::Kind::kByte || plain.line[i].byte != stream[i])
      std::abort();
  return 0;
}

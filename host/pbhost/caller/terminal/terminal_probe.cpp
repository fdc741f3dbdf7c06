#include "host/pbhost/caller/terminal/terminal_probe.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "host/pbhost/caller/deadline.h"
#include "term/key_burst.h"

namespace pbhost {

const std::string_view kProbeQueries = "\r\x1b[c\x1b[6n\xC3\xA9\x1b[6n";
const std::string_view kProbeErase = "\r\x1b[K";

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kEsc = 0x1B;
// "CTerm" in decimal codes, then its revision.
constexpr std::string_view kCtermAttributes = "\x1b[=67;84;101;114;109";
// A VT102's answer, and the conformance levels of the VT220 and later.
constexpr int kVt102 = 6;
constexpr int kFirstLevel = 62;
constexpr int kLastLevel = 69;
// Bytes taken from the line at once while sorting answers from keys.
constexpr std::size_t kMaxDrain = 4096;

int first_number(std::string_view text) {
  int value = -1;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool has_insert_delete(std::string_view attributes) {
  if (attributes.starts_with(kCtermAttributes)) return true;
  if (!attributes.starts_with("\x1b[?")) return false;
  const int kind = first_number(attributes.substr(3));
  return kind == kVt102 || (kind >= kFirstLevel && kind <= kLastLevel);
}

class ProbedLine final : public Connection {
 public:
  ProbedLine(Connection& line, const ProbeNeeds& needs) : line_(line), settled_(line.terminal_traits()) {
    if ((needs.charset || needs.line_editing) && terminal_type_leaves_it_open(line.terminal_type())) {
      probe(needs.bound_ms);
    }
  }

  std::optional<unsigned char> read_key(int timeout_ms) override;
  bool ended() const override { return keys_.empty() && line_.ended(); }
  bool send(std::string_view bytes) override { return line_.send(bytes); }
  bool ready_for_frame() override { return line_.ready_for_frame(); }
  std::optional<WindowSize> window_size() const override { return line_.window_size(); }
  bool take_resize() override { return line_.take_resize(); }
  std::string terminal_type() const override { return line_.terminal_type(); }
  TerminalTraits terminal_traits() const override { return settled_; }
  void tell_plain_mode(bool on) override { line_.tell_plain_mode(on); }

 private:
  void probe(int bound_ms);
  // Waits up to timeout_ms for input, then sorts everything that has
  // arrived: answers out, keys into keys_. False when nothing came.
  bool take_in(int timeout_ms);
  void sort(std::string_view raw);
  void note_answer(std::string_view answer);

  Connection& line_;
  TerminalTraits settled_;
  bool probing_ = false;
  ProbeAnswers answers_;
  std::string keys_;  // sorted: the caller's keys
};

void ProbedLine::probe(int bound_ms) {
  if (!line_.send(kProbeQueries)) return;
  probing_ = true;
  const auto deadline = Clock::now() + std::chrono::milliseconds(bound_ms);
  // The position reports come last: once both are in, nothing else will.
  while (answers_.report_columns.size() < 2 && !line_.ended()) {
    const int left = remaining_ms(deadline);
    if (left == 0) break;
    take_in(left);
  }
  probing_ = false;
  line_.send(kProbeErase);
  settled_ = settle_terminal(settled_, answers_);
}

bool ProbedLine::take_in(int timeout_ms) {
  const auto first = line_.read_key(timeout_ms);
  if (!first) return false;
  std::string raw(1, static_cast<char>(*first));
  // An answer is handed on whole from one burst: the rest is there already.
  while (raw.size() < kMaxDrain) {
    const auto more = line_.read_key(0);
    if (!more) break;
    raw += static_cast<char>(*more);
  }
  sort(raw);
  return true;
}

void ProbedLine::sort(std::string_view raw) {
  while (!raw.empty()) {
    if (static_cast<unsigned char>(raw[0]) == kEsc) {
      if (const std::size_t length = term::terminal_answer_length(raw)) {
        note_answer(raw.substr(0, length));
        raw.remove_prefix(length);
        continue;
      }
    }
    keys_ += raw[0];
    raw.remove_prefix(1);
  }
}

void ProbedLine::note_answer(std::string_view answer) {
  // Outside the probe an answer is late or a key's look-alike (Ctrl-F3):
  // dropped, as keys' sequences are.
  if (!probing_) return;
  if (const int column = report_column(answer)) {
    answers_.report_columns.push_back(column);
  } else if (answers_.attributes.empty()) {
    answers_.attributes = answer;
  }
}

std::optional<unsigned char> ProbedLine::read_key(int timeout_ms) {
  const KeyWait wait(timeout_ms);
  for (;;) {
    if (!keys_.empty()) {
      const auto key = static_cast<unsigned char>(keys_.front());
      keys_.erase(0, 1);
      return key;
    }
    const int left = wait.left_ms();
    if (!take_in(left) && (left == 0 || line_.ended())) return std::nullopt;
  }
}

}  // namespace

int probe_bound_ms(std::chrono::milliseconds line_opened_in) {
  constexpr std::int64_t kRoundTrips = 4;
  constexpr std::int64_t kShortest = 250;
  constexpr std::int64_t kLongest = 1000;
  return static_cast<int>(std::clamp(kRoundTrips * line_opened_in.count(), kShortest, kLongest));
}

int report_column(std::string_view answer) {
  if (!answer.ends_with('R')) return 0;
  const std::size_t separator = answer.find(';');
  if (separator == std::string_view::npos) return 0;
  return std::max(0, first_number(answer.substr(separator + 1)));
}

TerminalTraits settle_terminal(const TerminalTraits& by_type, const ProbeAnswers& answers) {
  TerminalTraits traits = by_type;
  const auto& columns = answers.report_columns;
  if (columns.size() >= 2) {
    const int advance = columns[1] - columns[0];
    if (advance == 1) traits.charset = term::Charset::Utf8;
    if (advance == 2) traits.charset = term::Charset::Cp437;
  }
  if (has_insert_delete(answers.attributes)) traits.line_editing = true;
  return traits;
}

std::unique_ptr<Connection> open_probed_line(Connection& line, const ProbeNeeds& needs) {
  return std::make_unique<ProbedLine>(line, needs);
}

}  // namespace pbhost

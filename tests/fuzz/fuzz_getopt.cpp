// glidran::getopt over any argument vector and option string, call by call
// against a model of the scanner: same results, same state, same messages;
// the scan always ends, optind stays within [1, argc] and optarg points
// into an argument.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/getopt.h"
#include "tests/fuzz/dos_text_model.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::size_t kMaxArgs = 64;

std::string messages;
void collect(const char* text) { messages += text; }

// Argument storage whose elements are writable C strings.
struct Args {
  explicit Args(const std::vector<std::string>& elements) : storage(elements) {
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  Args(const Args& other) : Args(other.storage) {}
  int argc() const { return static_cast<int>(storage.size()); }
  // Element and offset of p, or -1 when p points into no element.
  std::pair<int, long> locate(const char* p) const {
    for (int i = 0; i < argc(); ++i) {
      const char* s = storage[i].c_str();
      if (p >= s && p <= s + storage[i].size()) return {i, p - s};
    }
    return {-1, 0};
  }
  std::vector<std::string> storage;
  std::vector<char*> argv;
};

// The scanner as its description reads.
struct ModelScanner {
  int optind = 1;
  int lastfix = 1;
  int optopt = 0;
  const char* optarg = nullptr;
  bool opterr = true;
  std::string messages;

  void report(char** argv, const char* reason, char c) {
    if (!opterr) return;
    for (char* p = argv[0]; *p != '\0'; ++p) {
      if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
    messages += std::string(argv[0]) + ": " + reason + " -- '" + c + "'\n";
  }

  int next(int argc, char** argv, const std::string& opts) {
    if (lastfix == 1) {
      if (optind >= argc) return -1;
      const std::string element = argv[optind];
      if ((element[0] != '-' && element[0] != '/') || element.size() < 2) return -1;
      if (element == "--") {
        ++optind;
        return -1;
      }
    }
    const char* element = argv[optind];
    const char c = element[lastfix];
    optopt = static_cast<signed char>(c);
    const std::size_t at = opts.find(c);
    if (c == ':' || at == std::string::npos) {
      report(argv, "unknown option", c);
      ++optind;
      lastfix = 1;
      return '?';
    }
    if (at + 1 < opts.size() && opts[at + 1] == ':') {
      ++lastfix;
      if (element[lastfix] != '\0') {
        optarg = element + lastfix;
      } else {
        ++optind;
        if (optind >= argc) {
          report(argv, "option requires an argument", c);
          lastfix = 1;
          return ':';
        }
        optarg = argv[optind];
      }
      ++optind;
      lastfix = 1;
      return optopt;
    }
    ++lastfix;
    if (element[lastfix] == '\0') {
      ++optind;
      lastfix = 1;
    }
    optarg = nullptr;
    return optopt;
  }
};

std::vector<std::string> split_on_nul(const std::string& bytes) {
  std::vector<std::string> elements;
  std::size_t start = 0;
  while (elements.size() < kMaxArgs) {
    const std::size_t end = bytes.find('\0', start);
    elements.push_back(bytes.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return elements;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fuzz::ByteReader input(bytes, size);
  const bool opterr = (input.byte() & 1) != 0;
  const std::string opts = fuzz::c_string(input.piece(40));
  const std::string rest = input.rest();
  Args real(split_on_nul(rest));
  Args copy(real);

  glidran::getopt_reset();
  glidran::opterr = opterr ? 1 : 0;
  messages.clear();
  glidran::set_getopt_sink(collect);
  ModelScanner model;
  model.opterr = opterr;

  // Each call consumes at least one character or element.
  const std::size_t most_calls = rest.size() + real.storage.size() + 2;
  const auto argc = static_cast<std::int16_t>(real.argc());
  for (std::size_t calls = 0;; ++calls) {
    fuzz::check(calls <= most_calls, "the scan does not end");
    const int got = glidran::getopt(argc, real.argv.data(), opts.c_str());
    const int want = model.next(copy.argc(), copy.argv.data(), opts);
    fuzz::check(got == want, "result");
    fuzz::check(glidran::optind == model.optind, "optind");
    fuzz::check(glidran::optind >= 1 && glidran::optind <= argc, "optind outside [1, argc]");
    if (got == -1) break;
    fuzz::check(glidran::optopt == model.optopt, "optopt");
    if (got == ':') continue;
    fuzz::check((glidran::optarg == nullptr) == (model.optarg == nullptr), "optarg set or not");
    if (glidran::optarg != nullptr) {
      const auto at = real.locate(glidran::optarg);
      fuzz::check(at.first >= 1, "optarg points into no argument");
      fuzz::check(at == copy.locate(model.optarg), "optarg");
    }
  }
  fuzz::check_equal(messages, model.messages, "messages");
  fuzz::check(real.storage == copy.storage, "argv after the scan");
  glidran::set_getopt_sink(nullptr);
  return 0;
}

// A PEX for testing the host: each argument is one operation, run in order.
//   goto:C,R  color:A  print:TEXT  puts:TEXT  putc:B  pause:MS  poll
//   waitkey (poll until a key)  until-key:MS (poll, pause MS, until a key)
//   ring-flush  ring-stuff:WORD  poke:OFFSET=WORD (hex, segment 0040h)
//   open:PATH:MODE  malloc:N  read:PATH (print its first line)
//   info  rand:SEED:COUNT  menu:N:TEXT  prepare  hangup  plain  exit
//   deep-exit:N (pex_exit from N calls deep)  scroller:MS (poll, pause MS,
//   until a key; then hand it back through the ring and exit)
//   runs (print how often this copy of the module has run)  return:V
// TEXT takes \n \r \t \\ and \xHH. Numbers take a 0x prefix.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/api/pex_host.h"

namespace {

int g_runs = 0;  // starts at 0 in every freshly loaded module

long number(std::string_view text) { return std::strtol(std::string(text).c_str(), nullptr, 0); }

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x':
        out += static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
        i += 2;
        break;
      default: out += text[i]; break;
    }
  }
  return out;
}

std::uint16_t bios_word(std::uint16_t offset) {
  const std::uint8_t* bios = host::bios_data();
  return static_cast<std::uint16_t>(bios[offset] | (bios[offset + 1] << 8));
}

void set_bios_word(std::uint16_t offset, std::uint16_t value) {
  std::uint8_t* bios = host::bios_data();
  bios[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bios[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// What a PEX does to hand a key back: the BIOS ring through its fields.
void ring_stuff(std::uint16_t word) {
  const std::uint16_t start = bios_word(0x80), end = bios_word(0x82);
  const std::uint16_t head = bios_word(0x1A), tail = bios_word(0x1C);
  int waiting = static_cast<std::int16_t>(tail - head);
  if (waiting < 0) waiting += end - start;
  if (waiting / 2 >= (end - start) / 2 - 1) return;
  set_bios_word(tail, word);
  const std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
  set_bios_word(0x1C, next >= end ? start : next);
}

struct Unwound {
  int depth;
  ~Unwound() { host::printf("<%d", depth); }
};

[[noreturn]] void deep_exit(int depth) {
  const Unwound guard{depth};
  if (depth <= 1) host::pex_exit();
  deep_exit(depth - 1);
}

}  // namespace

int pex_main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view op_arg = argv[i];
    const auto colon = op_arg.find(':');
    const std::string_view op = op_arg.substr(0, colon);
    const std::string_view arg = colon == std::string_view::npos ? std::string_view{} : op_arg.substr(colon + 1);
    const auto second = arg.find_first_of(":,=");
    const std::string_view first_part = arg.substr(0, second);
    const std::string_view second_part = second == std::string_view::npos ? std::string_view{} : arg.substr(second + 1);

    if (op == "goto") {
      host::goto_xy(static_cast<std::int16_t>(number(first_part)), static_cast<std::int16_t>(number(second_part)));
    } else if (op == "color") {
      host::set_color(static_cast<std::uint8_t>(number(arg)));
    } else if (op == "print") {
      host::printf("%s", unescape(arg).c_str());
    } else if (op == "puts") {
      host::puts(unescape(arg).c_str());
    } else if (op == "putc") {
      host::putchar(static_cast<int>(number(arg)));
    } else if (op == "pause") {
      host::pause_ms(static_cast<std::int32_t>(number(arg)));
    } else if (op == "poll") {
      host::poll_key();
    } else if (op == "waitkey") {
      while (host::poll_key() == 0) {
      }
    } else if (op == "until-key") {
      while (host::poll_key() == 0) host::pause_ms(static_cast<std::int32_t>(number(arg)));
    } else if (op == "ring-flush") {
      set_bios_word(0x1C, bios_word(0x1A));
    } else if (op == "ring-stuff") {
      ring_stuff(static_cast<std::uint16_t>(std::strtol(std::string(arg).c_str(), nullptr, 16)));
    } else if (op == "poke") {
      set_bios_word(static_cast<std::uint16_t>(std::strtol(std::string(first_part).c_str(), nullptr, 16)),
                    static_cast<std::uint16_t>(std::strtol(std::string(second_part).c_str(), nullptr, 16)));
    } else if (op == "open") {
      const bool opened = host::fopen(std::string(first_part).c_str(), std::string(second_part).c_str()) != nullptr;
      host::printf(opened ? "opened" : "not opened");
    } else if (op == "malloc") {
      host::malloc(static_cast<std::size_t>(number(arg)));
    } else if (op == "read") {
      char line[200] = "";
      if (host::File* f = host::fopen(std::string(arg).c_str(), "rt")) {
        host::fgets(line, sizeof line, f);
        host::fclose(f);
      }
      host::printf("%s", line);
    } else if (op == "info") {
      host::printf("node=%d nodes=%d dir=%s argv0=%s", host::node_number(), host::host_config().node_count,
                   host::host_dir(), argv[0]);
    } else if (op == "rand") {
      host::srand(static_cast<unsigned>(number(first_part)));
      for (long n = number(second_part); n > 0; --n) host::printf("%d ", host::rand());
    } else if (op == "menu") {
      host::menu_function(static_cast<std::int16_t>(number(first_part)), std::string(second_part).c_str());
    } else if (op == "prepare") {
      host::prepare_hangup();
    } else if (op == "hangup") {
      host::hang_up();
    } else if (op == "plain") {
      host::plain_mode_on();
    } else if (op == "exit") {
      host::pex_exit();
    } else if (op == "deep-exit") {
      deep_exit(static_cast<int>(number(arg)));
    } else if (op == "scroller") {
      unsigned char key;
      while ((key = host::poll_key()) == 0) host::pause_ms(static_cast<std::int32_t>(number(arg)));
      set_bios_word(0x1C, bios_word(0x1A));
      ring_stuff(key);
      host::pex_exit();
    } else if (op == "runs") {
      host::printf("run %d", ++g_runs);
    } else if (op == "return") {
      return static_cast<int>(number(arg));
    } else {
      host::printf("unknown op %s", argv[i]);
      return 99;
    }
  }
  return 0;
}

#include "indexer/library_warnings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/utf8_decoder.h"
#include "term/cell_grid.h"

namespace indexer {

namespace {

// The scroller shows these as '.': below 20h, and DEL.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Valid UTF-8 throughout, with at least one sequence of several bytes: the
// marks of a file saved by a UTF-8 editor. CP437 text seldom passes, since
// its letters and lines above 7Fh rarely line up as lead and continuation
// bytes. A sequence cut off at the end (a long line cut into pieces) counts.
bool looks_like_utf8(std::string_view text) {
  glidran::Utf8Decoder decoder;
  bool multibyte = false;
  for (const char c : text) {
    const auto step = decoder.feed(static_cast<unsigned char>(c));
    if (step == glidran::Utf8Decoder::Step::Invalid || step == glidran::Utf8Decoder::Step::Broken) return false;
    if (step == glidran::Utf8Decoder::Step::Char && decoder.code_point() >= 0x80) multibyte = true;
  }
  return multibyte;
}

// What one look at a message's bytes tells.
struct ByteClasses {
  bool control = false;   // a byte the band shows as '.'
  bool all_blank = true;  // every byte a blank (an empty text too)
  bool high = false;      // a byte above 7Fh
};

// Sixteen bytes at a time (SSE2 on x86-64, which every build has; the
// compiler's generic vectors elsewhere): the scan runs this for every
// message, and at -O2, which the package is built with, the byte loop is
// not made a vector loop. The details come only for a hit.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

// Gives look() every byte of text, sixteen at a time. A byte may come twice
// and padding comes as blanks, so look() must only gather.
template <typename Look>
void each_sixteen(std::string_view text, Look look) {
  Bytes16 x;
  if (text.size() < sizeof x) {
    std::memset(&x, ' ', sizeof x);
    std::memcpy(&x, text.data(), text.size());
    look(x);
    return;
  }
  std::size_t at = 0;
  for (; at + sizeof x <= text.size(); at += sizeof x) {
    std::memcpy(&x, text.data() + at, sizeof x);
    look(x);
  }
  if (at < text.size()) {
    std::memcpy(&x, text.data() + text.size() - sizeof x, sizeof x);
    look(x);
  }
}

bool any(const Bytes16 v) {
  std::uint64_t halves[2];
  std::memcpy(halves, &v, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

ByteClasses classes_of(std::string_view text) {
  // Most messages are printable ASCII and blanks: a first look finds
  // whether any byte is outside 20h-7Eh, and whether any is a printable
  // other than the blank.
  Bytes16 outside{}, printable{};
  each_sixteen(text, [&](const Bytes16 x) {
    outside |= reinterpret_cast<Bytes16>(static_cast<Bytes16>(x - 0x20) > 0x5E);
    printable |= reinterpret_cast<Bytes16>(static_cast<Bytes16>(x - 0x21) < 0x5E);
  });
  ByteClasses seen;
  if (!any(outside)) {
    seen.all_blank = !any(printable);
    return seen;
  }
  Bytes16 control{}, not_blank{}, high{};
  each_sixteen(text, [&](const Bytes16 x) {
    high |= x;
    control |= reinterpret_cast<Bytes16>((x < 0x20) | (x == 0x7F));
    not_blank |= ~reinterpret_cast<Bytes16>((x == ' ') | (x == 0x00) | (x == 0xFF));
  });
  seen.control = any(control);
  seen.all_blank = !any(not_blank);
  seen.high = any(high & 0x80);
  return seen;
}

// The path as one word of the shell, quoted when it holds anything but the plainest characters.
std::string shell_word(const std::string& path) {
  constexpr std::string_view kPlain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./-+:,=@%";
  if (!path.empty() && path.find_first_not_of(kPlain) == std::string::npos && path[0] != '-') return path;
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void LibraryWarnings::note(Kind kind, int message, int column) {
  Found& found = found_[kind];
  ++found.count;
  if (found.named.size() < kNamed) found.named.push_back(Place{message, column});
}

void LibraryWarnings::check(int message, std::string_view text, bool continues_line) {
  // A line cut into three or more messages is named once, by its first.
  if (continues_line && !previous_continued_) note(kCutLine, message - 1, 0);
  previous_continued_ = continues_line;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const ByteClasses seen = classes_of(text);
  if (seen.control) {
    const auto first =
        std::find_if(text.begin(), text.end(), [](char c) { return is_control(static_cast<unsigned char>(c)); });
    note(kControlByte, message, static_cast<int>(first - text.begin()) + 1);
  }
  if (seen.high && looks_like_utf8(text)) note(kUtf8, message, 0);
  if (seen.all_blank && !text.empty()) note(kBlank, message, 0);
}

bool LibraryWarnings::empty() const {
  return std::all_of(found_.begin(), found_.end(), [](const Found& f) { return f.count == 0; });
}

std::vector<std::string> LibraryWarnings::texts(std::string_view data_path) const {
  // "message 4 (column 12)", "messages 4, 9 and 17", "messages 4, 9, 17 and 5 more".
  auto places = [](const Found& found) {
    std::string text = found.count == 1 ? "message " : "messages ";
    const std::size_t named = found.named.size();
    for (std::size_t i = 0; i < named; ++i) {
      if (i > 0) text += i + 1 == named && found.count == static_cast<int>(named) ? " and " : ", ";
      text += std::to_string(found.named[i].message);
      if (found.named[i].column > 0) text += " (column " + std::to_string(found.named[i].column) + ")";
    }
    if (found.count > static_cast<int>(named))
      text += " and " + std::to_string(found.count - static_cast<int>(named)) + " more";
    return text;
  };
  const std::string path(data_path);
  std::vector<std::string> texts;
  if (const Found& f = found_[kControlByte]; f.count > 0) {
    texts.push_back("Warning: " + places(f) + (f.count == 1 ? " holds a control byte" : " hold control bytes") +
                    "; the band shows each as '.'.");
  }
  if (const Found& f = found_[kUtf8]; f.count > 0) {
    texts.push_back("Warning: " + places(f) + (f.count == 1 ? " looks" : " look") +
                    " like UTF-8, but the library is CP437. Convert it, then index it again:");
    // The new file takes the old one's owner, group and mode before it replaces it: the board's account reads it on.
    const std::string old_file = shell_word(path), new_file = shell_word(path + ".new");
    texts.push_back("  iconv -f UTF-8 -t CP437//TRANSLIT " + old_file + " >" + new_file +
                    " && chown --reference=" + old_file + " " + new_file + " && chmod --reference=" + old_file + " " +
                    new_file + " && mv " + new_file + " " + old_file);
  }
  if (const Found& f = found_[kBlank]; f.count > 0) {
    texts.push_back("Warning: " + places(f) + (f.count == 1 ? " is" : " are") +
                    " nothing but blanks: the band stays empty for a whole pass.");
  }
  if (const Found& f = found_[kCutLine]; f.count > 0) {
    texts.push_back("Warning: " + places(f) + (f.count == 1 ? " begins a line" : " begin lines") +
                    " longer than 178 characters, cut into messages of their own: break " +
                    (f.count == 1 ? "it" : "them") + " where the text allows.");
  }
  return texts;
}

}  // namespace indexer

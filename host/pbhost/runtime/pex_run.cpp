#include "host/pbhost/runtime/pex_run.h"

#include <exception>
#include <string_view>

#include "host/pbhost/runtime/host_api.h"
#include "host/pbhost/runtime/host_exits.h"
#include "host/pbhost/runtime/pex_loader.h"

namespace pbhost {

namespace {

// A message of the PEX's own is plain text; anything else it printed last
// (a colour reset, say) is not one.
std::string exit_message(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 && kBlanks.find(c) == std::string_view::npos) return {};
  }
  return std::string(text);
}

RunResult call_entry(Host& host, PexEntryFn entry, const std::string& module_path,
                     const std::vector<std::string>& args) {
  std::vector<std::string> words{module_path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  BoundHost bound(host);
  RunResult result;
  try {
    result.value = entry(&host.api(), static_cast<int>(words.size()), argv.data());
    result.end = RunEnd::Returned;
    host.trace().line("return " + std::to_string(result.value));
  } catch (const PexExit&) {
    result.end = RunEnd::Exited;
    result.exit_message = exit_message(host.take_exit_words());
    // The caller reads the PEX's words alone; the sysop's log also gets which file and why.
    if (!result.exit_message.empty() && !host.last_failed_open().empty()) {
      result.exit_message += " (" + host.last_failed_open() + ")";
    }
  } catch (const CarrierLost&) {
    result.end = RunEnd::CallerLost;
    host.trace().line("carrier_lost");
  } catch (const std::exception& e) {
    result.error = "the PEX ended with an error: " + std::string(e.what());
  } catch (...) {
    result.error = "the PEX ended with an unknown exception";
  }
  return result;
}

}  // namespace

RunResult run_pex(Host& host, const std::string& module_path, const std::vector<std::string>& args) {
  RunResult result;
  const auto module = PexModule::load(module_path, result.error);
  if (!module) return result;
  host.caller().deliver_keys();
  result = call_entry(host, module->entry(), module_path, args);
  host.clean_up_run();
  host.caller().deliver_keys();
  host.trace().line(trace_ring(host.caller().ring().waiting()));
  return result;
}

}  // namespace pbhost

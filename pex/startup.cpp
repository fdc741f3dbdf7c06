// The scroller's entry: settings, the message, the main loop and the hand-back
// of the stop key.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/getopt.h"
#include "common/path_helpers.h"
#include "host/api/pex_host.h"
#include "pex/comms.h"
#include "pex/fatal_error.h"
#include "pex/kb_handback.h"
#include "pex/marquee.h"
#include "pex/message_library.h"
#include "pex/motion_pass.h"
#include "pex/motion_setting.h"
#include "pex/plain_mode.h"
#include "pex/run_settings.h"
#include "pex/string_edit.h"
#include "pex/texts.h"

namespace pex {

namespace {

constexpr char kOptions[] = "s:S:i:I:r:R:d:D:x:X:y:Y:f:F:w:W:hHcCvVpPm:M:";
constexpr std::uint16_t kDefaultDelay = 80;
constexpr std::int16_t kExitRow = 22;

// A path buffer, or what it was to be made from when the result did not
// fit: such a path is refused once the run needs it, so that a later
// option can still replace it.
struct PathSetting {
  char path[glidran::kPathBufSize] = "";
  const char* tooLongFrom = nullptr;

  void set(bool fits, const char* from) { tooLongFrom = fits ? nullptr : from; }
  void refuse_if_too_long() const {
    if (tooLongFrom != nullptr) {
      fatal_error("\nThe path made from '%s' is too long (79 characters at most).\n\t", tooLongFrom);
    }
  }
};

struct StartupPaths {
  PathSetting index;
  PathSetting data;
  PathSetting ini;
};

struct RunOptions {
  std::uint16_t delay = kDefaultDelay;
  std::int16_t record = 0;
};

void print_option_message(const char* text) { host::printf("%s", text); }

void default_paths(const char* program, StartupPaths& paths) {
  const char* dir = glidran::basedir(program);
  const bool dir_fits = dir != nullptr;
  paths.index.set(dir_fits && glidran::join_path(paths.index.path, dir, "glidran.glx"), program);
  paths.data.set(dir_fits && glidran::join_path(paths.data.path, dir, "glidran.gld"), program);
  paths.ini.set(dir_fits && glidran::join_path(paths.ini.path, dir, "glidran.ini"), program);
}

// argv[0] in lower case, as the option scanner names the program in its
// messages.
struct ProgramName {
  char text[glidran::kPathBufSize] = "";
};
ProgramName program_name(const char* path) {
  ProgramName name;
  for (std::size_t i = 0; path[i] != '\0' && i + 1 < sizeof name.text; ++i) {
    name.text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
  }
  return name;
}

std::int16_t number(const char* text) { return static_cast<std::int16_t>(std::atoi(text)); }

// False when an information option ended the run.
bool scan_options(int argc, char** argv, StartupPaths& paths, RunOptions& options) {
  glidran::set_getopt_sink(print_option_message);
  const auto count = static_cast<std::int16_t>(argc);
  for (std::int16_t c; (c = glidran::getopt(count, argv, kOptions)) != -1;) {
    const char* arg = glidran::optarg;
    switch (c) {
      case 's':
      case 'S':
        paths.index.set(glidran::chext_path(paths.index.path, arg, ".glx"), arg);
        paths.data.set(glidran::chext_path(paths.data.path, arg, ".gld"), arg);
        break;
      case 'i':
      case 'I': paths.ini.set(glidran::chext_path(paths.ini.path, arg, ".ini"), arg); break;
      case 'r':
      case 'R': options.record = number(arg); break;
      case 'd':
      case 'D': options.delay = static_cast<std::uint16_t>(number(arg)); break;
      case 'x':
      case 'X': run().scrollX = number(arg); break;
      case 'y':
      case 'Y': run().scrollY = number(arg); break;
      case 'f':
      case 'F': run().scrollColor = number(arg); break;
      case 'w':
      case 'W': run().scrollWidth = number(arg); break;
      case 'p':
      case 'P': run().plainMode = true; break;
      case 'm':
      case 'M':
        if (set_motion(program_name(argv[0]).text, arg)) run().motionFromCommandLine = true;
        break;
      case 'h':
      case 'H':
        print_infoline();
        print_help();
        return false;
      case 'v':
      case 'V':
        print_infoline();
        print_version();
        return false;
      case 'c':
      case 'C':
        print_infoline();
        print_license();
        return false;
      default: break;  // unknown option or missing argument: already reported
    }
  }
  return true;
}

// The first event shown ends the loop with Enter; a hang-up never returns.
bool event_shown() {
  return check_node_events(run().inMsgBase, EvMessage) > 0 || check_node_events(run().joinedBase, EvLogOn) > 0 ||
         check_node_events(run().logoffBase, EvLogOff) > 0 || check_hangup(run().hangupPath) > 0;
}

signed char run_main_loop(char* message, std::uint16_t delay) {
  for (bool first = true;; first = false) {
    if (event_shown()) return kEnterKey;
    strrepl(message, "\n", " ");
    const RunState& state = run();
    const auto right = static_cast<std::int16_t>(state.scrollX + state.scrollWidth);
    const signed char key = state.plainMode
                                ? plain_pass(message, first, state.scrollY, state.scrollWidth, delay)
                                : motion_pass(message, state.motion, state.scrollX, state.scrollY, right, delay);
    if (key >= 1) return key;
    // Without its buffer the pass neither draws nor waits: wait here, so
    // that retrying never spins without giving the host its time.
    if (key == kNoMemoryKey) host::pause_ms(delay);
  }
}

[[noreturn]] void hand_back(signed char stopKey) {
  host::set_color(0);
  host::goto_xy(1, kExitRow);
  kb_flush();
  kb_stuff(static_cast<std::uint16_t>(static_cast<std::int16_t>(stopKey)));
  host::pex_exit();
}

}  // namespace

}  // namespace pex

int pex_main(int argc, char** argv) {
  using namespace pex;
  begin_run();
  glidran::getopt_reset();

  host::srand(static_cast<std::uint16_t>(host::time()));
  StartupPaths paths;
  default_paths(argc > 0 ? argv[0] : "", paths);
  RunOptions options;
  if (argc > 1 && !scan_options(argc, argv, paths, options)) return 0;
  paths.ini.refuse_if_too_long();
  paths.index.refuse_if_too_long();
  paths.data.refuse_if_too_long();
  std::strcpy(run().iniPath, paths.ini.path);

  load_config();
  char message[kMessageBufSize];
  read_library_message(paths.index.path, paths.data.path, static_cast<std::uint16_t>(options.record), message);
  host::set_color(static_cast<std::uint8_t>(run().scrollColor));

  hand_back(run_main_loop(message, options.delay));
}

// The host as a PEX sees it: every operation and library routine of the
// PexHostApi table, acting on one caller, traced, with the PEX's files,
// searches and memory tracked so that nothing outlives a run.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "dos/drive_table.h"
#include "dos/folder_listings.h"
#include "host/api/pex_api.h"
#include "host/pbhost/caller/caller.h"
#include "host/pbhost/runtime/pex_files.h"
#include "host/pbhost/runtime/pex_finds.h"
#include "host/pbhost/runtime/pex_memory.h"
#include "host/pbhost/testmode/trace.h"

namespace pbhost {

struct HostData {
  std::int16_t node_number = 1;
  std::int16_t node_count = 1;
  std::string host_dir;  // ends in a separator
};

class Host {
 public:
  Host(Caller& caller, Trace& trace, const dos::DriveTable& drives, HostData data);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The table handed to the PEX; its functions reach this host while it is
  // bound (see host_api.h).
  const PexHostApi& api() const { return api_; }
  Caller& caller() { return caller_; }
  Trace& trace() { return trace_; }

  // After a run: closes the files, ends the searches and frees the blocks
  // the PEX left behind.
  void clean_up_run();
  // What the PEX printed last before it ended by pex_exit with nothing
  // drawn after it: its own fatal message ("No valid .GLx file."), else empty.
  std::string take_exit_words() { return std::exchange(exit_words_, {}); }
  std::size_t open_file_count() const { return files_.open_count(); }
  const std::string& last_failed_open() const { return files_.last_failed_open(); }
  std::size_t live_block_count() const { return memory_.live_count(); }

  // Host operations.
  void goto_xy(std::int16_t col, std::int16_t row);
  void set_color(std::uint8_t attr);
  unsigned char poll_key();
  void pause_ms(std::int32_t ms);
  void menu_function(std::int16_t number, const char* data);
  void prepare_hangup();
  void hang_up();
  [[noreturn]] void pex_exit();
  // The caller is plain from now on, as the PEX's own setting says.
  void plain_mode_on();

  // Library routines.
  int vprintf(const char* format, std::va_list args);
  int puts(const char* text);
  int putchar(int ch);
  PexFile* fopen(const char* path, const char* mode) { return files_.open(path, mode); }
  std::size_t fread(void* buf, std::size_t size, std::size_t count, PexFile* f);
  char* fgets(char* buf, int n, PexFile* f);
  int fseek(PexFile* f, long offset, int whence);
  long ftell(PexFile* f);
  int fclose(PexFile* f) { return files_.close(f); }
  int unlink(const char* path);
  int rename(const char* from, const char* to);
  std::int64_t file_changed_ns(PexFile* f) const;
  void* malloc(std::size_t size) { return memory_.allocate(size); }
  void free(void* p) { memory_.release(p); }
  int rand();
  void srand(unsigned seed) { rand_state_ = seed; }
  long time() const;
  int findfirst(const char* pattern, PexFindData* data, int attrib) { return finds_.first(pattern, data, attrib); }
  int findnext(PexFindData* data) { return finds_.next(data); }
  int get_attrib(const char* path);
  int set_attrib(const char* path, int attrib);

 private:
  void print(std::string text);

  Caller& caller_;
  Trace& trace_;
  const dos::DriveTable& drives_;
  HostData data_;
  // Each folder read once per series of event checks: forgotten whenever
  // the PEX polls or pauses (there is no poll within a series) and after a run.
  dos::FolderListings listings_;
  PexHostConfig config_{};
  PexHostApi api_{};
  PexFiles files_;
  PexFinds finds_;
  PexMemory memory_;
  std::string last_print_;  // the latest print, until anything else is drawn or asked
  std::string exit_words_;
  std::uint32_t rand_state_ = 1;
  std::time_t start_time_;
};

}  // namespace pbhost

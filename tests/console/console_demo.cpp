// Draws a few coloured texts, waits for a key and shows it. With an
// argument, writes its process id to that file once the screen is drawn.
// It ends on the key, on a signal, or at the end of its input (key 0).
#include <unistd.h>

#include <cstdio>

#include "console/terminal_console.h"

int main(int argc, char** argv) {
  console::TerminalConsole con;
  con.clear_screen();
  con.set_attr(0x1E);
  con.goto_xy(3, 2);
  con.write("Yellow on blue");
  con.set_attr(0x04);
  con.goto_xy(3, 4);
  con.write("Red");
  con.set_attr(0x01);
  con.write(" Blue \xB2\xB0");
  con.set_attr(0x07);
  con.goto_xy(3, 6);
  con.write("Press a key");
  con.flush();
  // Hide the cursor behind the console's back, as a careless program
  // might: whatever way the program ends, it must come back.
  if (isatty(1)) (void)!write(1, "\x1b[?25l", 6);
  if (argc > 1) {
    if (std::FILE* f = std::fopen(argv[1], "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
  }
  const int key = con.read_key();
  con.goto_xy(3, 8);
  con.printf("Key %d", key);
  return 0;
}

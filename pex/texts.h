// The information texts of the scroller.
#pragma once

namespace pex {

void print_infoline();
void print_help();
void print_version();
void print_license();

}  // namespace pex

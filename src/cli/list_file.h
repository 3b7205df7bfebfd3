#pragma once
// The run log name and the list file of spectra.

#include <string>

#include "common/free_read.h"

namespace vesk {

// Names the run log after the start stamp held in `string_t` ("./VESK_" +
// its digits + ".LOG") and claims the name by creating the file only if it
// is absent: a log of another run keeps its name and its content, and this
// run takes the next free name ("./VESK_<digits>_2.LOG", ...).
void name_run_log();
// At the end of the run: the run log is removed again when this run
// claimed it and wrote nothing into it.
void release_run_log();

// List mode: opens the list file (a plain file), takes the number of
// spectra from its first line or counts the listed spectra and checks that
// they exist, and leaves the list positioned at its first entry. Ends the
// run on an empty list, an unreadable list or more than 20 % missing spectra.
void open_list_file(const std::string& path);
// The open list file, positioned at the next entry; null when none is open.
lr::LineSource* list_file();
void close_list_file();

}  // namespace vesk

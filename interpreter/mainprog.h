// The main program: start-up from the command line, the banner, the command
// loop, and the closing of everything at the end. The blocks it sets up live
// beside the code that reads them: the program's units in
// interpreter/progfiles.h, the selective pathname list in
// interpreter/sellst.h, the start-up switches in state/stflag.h.
#pragma once

#include <span>

// The program: start-up, the command loop and shut-down. Never returns.
// Reads and writes: every block of the program; attaches the program's
// files from the command line, reads the selective list, opens the output,
// tabulation and log files, runs CMDLOP, and at the end rewrites the
// selective list, closes the KRD files and the preprocessor's units and ends
// the process with the run's exit status. Two files of the run that are one
// file the run writes (an OUTPUT that names the file the commands are read
// from, a TABFILE that is the OUTPUT file, ...), or a file it writes that is
// a KRD file, end the run with status 1 before anything is opened for
// writing (the reason on standard error); so does a file name longer than
// the system takes (ATTACH).
[[noreturn]] void MAINPG();

// mode 1 stores the version "2.1.3" and the date "24Dec2008" into the
// 6- and 13-character fields; mode 2 writes the banner and the model
// dimension settings to LUOUT; other modes do nothing.
// Reads: the clock (mode 2). Writes: LUOUT (mode 2).
void BANNER(int mode, std::span<char> version, std::span<char> date);

// Searches the help file "sercalc.hlp": the ZANSUP directory, /zanexe/sup,
// /zanexe, the program's own directory and its "sup/" subdirectory, the
// current directory. name = the first that exists, else the last candidate;
// true when one exists.
// Reads: the environment (ZANSUP, PATH), the program's own path, the file
// system.
bool find_help_file(std::span<char> name);

// The input preprocessor's state block and the routines through which the
// rest of the program sets and reads it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/attach.h"  // kAttachValueLen
#include "support/fixtext.h"

// A file name of the preprocessor, kept whole: as long as the system takes
// one.
using PreprocessorFileName = FixedText<kAttachValueLen>;

// Longest line the preprocessor handles.
constexpr int kPreadLineLen = 200;

// PRDCOM: the preprocessor's state, once for the whole run. A unit of -1
// means none.
struct PreprocessorState {
    // Line and characters.
    FixedText<kPreadLineLen> LINE;    // the current line
    FixedText<4> PSPCH{"! -^"};       // command char, blank, minus, function char
    FixedText<133> PWORK;             // work line
    FixedText<60> PROMPT{"E>"};       // console prompt
    int32_t NPROM = 3;                // prompt characters shown
    FixedText<kPreadLineLen> SAVLIN;  // current line before key expansion
    FixedText<kPreadLineLen> RAWLIN;  // last line read from keyboard or input file

    // Units and file names.
    int32_t IUIN = 5;    // input
    int32_t IUOUT = 6;   // messages, echo and listings
    int32_t IUKEYB = 3;  // terminal control (command processor)
    int32_t IUSCR = -1;  // hand-over scratch unit
    int32_t IUFUN = -1;  // function-key file
    int32_t IUMAC = -1;  // macro file
    int32_t IUMEN = -1;  // menu file
    int32_t IULOG = -1;  // log file
    int32_t IUSCN = -1;  // screen file
    PreprocessorFileName NMSCR, NMFUN, NMMAC, NMMEN, NMLOG, NMSCN;

    // Flags.
    bool FMACRO = false;  // a macro is running
    bool FMENU = false;
    bool FMINUS = false;  // current command word had a leading minus
    bool FECHO = false;   // echo each line
    bool FBECH = false;   // echo and log show the prompt
    bool FFUNC = false;   // key characters expand without the function character
    bool FXDONE = false;  // last expansion pass replaced no key
    bool FLEARN = false;  // learn mode
    bool FCMDSN = false;  // current line was a preprocessor command
    bool FLOG = false;    // log each line
    bool FXTRNC = false;  // last expansion pass cut the line
    bool FSCRN = false;   // screen input requested
    bool FKBLIN = false;  // next line from the keyboard even while a macro runs
    bool FTYPE = true;    // next console read starts at column 1, ends with a line feed
    bool FSHOWP = true;   // next console read shows the prompt
    bool FAUTOS = false;
    bool FSCRV = false;
    bool FSCRI = false;
    bool FPAUSP = false;  // a pause reply is pending
    bool FTCHP = false;   // a keyboard-line request is pending
    FixedText<4> TCHTGT;  // its teach target: a key character or "#" and a register name
    bool FBOOT = false;   // the macro file has a bootstrap section

    // Counters and first-use state.
    int32_t LINLEN = 0;   // length of the line last read (200 for non-console lines)
    int32_t NQUEUE = 0;   // lines queued in the scratch unit
    bool FMACOP = false;  // macro file open on IUMAC
    bool FATTCH = false;  // units set (PTTACH or PREAD's defaults)
    bool FCONS = false;   // input unit is the console
    bool FPRSET = false;  // prompt set through PSET
    bool first_read = true;  // PREAD has yet to take the input unit from its caller
};
extern PreprocessorState PRDCOM;

// Attaches one preprocessor file through ATTACH and records its unit and
// name by the keyword's first three characters: "SCR" (the hand-over unit,
// opened in memory; its row of the help table shows its unit), "FUN", "MAC",
// "MEN", "LOG", "SCN" (recorded, not opened), "PUF" (name resolved only).
// A log left at its scratch default ("SCRATCH3") is recorded without a name,
// as ATTACH gives a scratch file none: the log is then a scratch file of the
// run's own (open_log_file). Any other keyword is passed to ATTACH with the
// caller's options. status is ATTACH's. name should have a file name's room (kAttachValueLen): a longer
// command-line value then ends the run, never reaching the record cut.
// Reads: the command line (ATTACH). Writes: PRDCOM (FATTCH and the file's
// unit and name), ATTACH's table; the scratch unit is opened in memory.
void PTTACH(int unit, std::string_view keyword, std::string_view dflt, std::string_view options,
            std::span<char> name, int& status);
// PTTACH under its second name.
void PTTAC1(int unit, std::string_view keyword, std::string_view dflt, std::string_view options,
            std::span<char> name, int& status);

// Sets one parameter by keyword (first four characters; "OUT" on three):
// BECH, CCOM, ECHO, INPU/UNIT, LOGF, LOGN, PROM, OUT. text counts on its first
// two characters ("ON"). An unknown keyword writes " PSET - Illegal
// parameter ..." and changes nothing.
// Writes: PRDCOM (the keyword's fields); "LOGF ON" opens the log file
// (open_log_file). Messages on IUOUT.
void PSET(std::string_view keyword, std::string_view text, int32_t value);
// Inquires one parameter: a flag as text "ON"/value 2 or "OFF"/3; LOGN,
// PROM, CCOM and BOOT as documented with each.
// Reads: PRDCOM; "BOOT" opens (PRDCOM.FMACOP) and reads the macro file's
// head. Messages on IUOUT.
void PINQR(std::string_view keyword, std::span<char> text, int32_t& value);
// flags = MACRO, MENU, ECHO, FUNCTION, LEARN, LOG; the command and function
// characters.
// Reads: PRDCOM.
void PSTATS(std::array<bool, 6>& flags, char& cmdch, char& funch);
// Closes the preprocessor's units at the end of the run (the scratch unit
// with its file deleted); a macro still being learned gets its "ENDMACRO".
// Writes: the macro file (close_learned_macro); closes the preprocessor's
// units, deleting the scratch unit's file.
void PRDEND();
// name = the file connected to unit (blank-filled); status 0.
// Reads: the unit table.
void PUNNAM(int unit, std::span<char> name, int& status);
// True when the log is the run's own scratch file: no LOGFILE= was given
// (NMLOG blank, see PTTACH).
// Reads: PRDCOM (NMLOG).
bool log_is_scratch();
// Opens the log on IULOG for appending. A log file NMLOG (created when
// missing) keeps the lines of earlier sessions; one that is another file of
// the run or a KRD file (preprocessor_file_refused) is not opened. The
// scratch log is made once, in the temporary folder, and stays open. False
// when IULOG is -1 or the log cannot be opened.
// Reads: PRDCOM (IULOG, NMLOG), the run's files. Writes: the log's unit.
bool open_log_file();
// Positions a sequential unit after its last record, so the next write
// appends.
// Reads: the unit's file, to its end.
void PEOFPS(int unit);

// True when a unit's file name names the console: "CON" (alone or "CONIN$")
// or "stdin".
bool is_console_name(std::string_view name);

// Opens the macro file on IUMAC (status "OLD") unless it is open already;
// false when there is no macro unit or name, or the open fails (a name that
// reaches a device, a FIFO or a folder is not opened: open_text_file).
// Reads and writes: PRDCOM (FMACOP, IUMAC, NMMAC); opens IUMAC.
bool open_macro_file();

// True when writing the preprocessor's file name (the file of keyword:
// "LOGFILE", "MACFILE", "FUNFILE"; unit the unit that is to hold it, -1
// none) would write over another file of the run or a KRD file
// (run_file_clash of support/sidefile.h): " ERROR - FILE NOT WRITTEN: ",
// the name, " is " and what it is are then written and the failure noted.
// An empty name is no file: false.
// Reads: the run's files, the unit table, the file system. Writes: IUOUT,
// note_failure.
bool preprocessor_file_refused(std::string_view keyword, std::string_view name, int32_t unit);

// The warning for one of the preprocessor's files (the function-key file,
// the macro file, the register file) that is there but cannot be read or
// written: "**  WARNING:  NOT ABLE TO ACCESS FILE " and the name. What the
// file was wanted for did not happen, so the failure is noted.
// Writes: IUOUT, note_failure.
void file_access_warning(std::string_view name);

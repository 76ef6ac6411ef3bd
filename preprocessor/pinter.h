// The interactive preprocessor commands: function keys and register values
// (TEACH, KBLINE, GET STATUS), replies a macro waits for (PAUSE), the
// preprocessor's flags (SET STATUS), system commands (JCL, CHAIN, VEDO), the
// macro editor (EDIT), screens (SCREEN) and the file viewer (DISPLAY, LIST,
// FIND).
#pragma once

#include <cstdint>
#include <string_view>

// Command handlers (rows of the command table). Each reads the parsed line
// (PFLDTB, PCMDST, PRDCOM.LINE and FMINUS) and writes its messages on IUOUT.
//  TEACH: reads PRDCOM.SAVLIN (the line before key expansion), FKTAB, the
//    register file and the environment for a "#name" or "$name" value;
//    writes a key (PFKDEF: FKTAB and the function-key file) or a register
//    value (the register file). A key or value that cannot be stored (the
//    file cannot be written) is said on IUOUT and notes a failure.
//  KBLINE, PAUSE, GET STATUS: write PRDCOM (FKBLIN, FPAUSP, FTCHP, TCHTGT,
//    FTYPE, FSHOWP): the next line read is the reply, settled by the next
//    PCMD. KBLINE.S and GET put a line in PRDCOM.LINE and ask PCMD to run it
//    (pcmd_again).
//  SET STATUS: writes the named PRDCOM flag.
//  JCL, CHAIN, VEDO: run a system command through /bin/sh and wait for it;
//    their lines go to the console; a command that could not run or ended
//    with a non-zero status notes a failure (note_failure).
//  EDIT: PMEDIT (replies, the macro file); writes PRDCOM.FMACOP and
//    MACCTL.MACNAM. A macro file that is another file of the run or a KRD
//    file is refused (preprocessor_file_refused).
//  SCREEN: reads the screen file, writes PRDCOM.FSCRN; a screen file that
//    cannot be opened (a device or a FIFO is not), or a screen not in it,
//    notes a failure.
//  DISPLAY, LIST, FIND: PVIEW.
// A line the command refuses ("Invalid PREAD command" and the like) notes a
// failure.
void teach_command();
void kbline_command();
void pause_command();
void set_command();
void get_command();
void jcl_command();
void chain_command();
void vedo_command();
void edit_command();
void screen_command();
void display_command();  // DISPLAY and LIST
void find_command();

// Start of every PCMD call: a pending PAUSE reply becomes a comment (its
// "X" stops the running macro); a pending KBLINE reply becomes the TEACH
// command that stores it.
// Reads: PCMDST.options. Writes: PRDCOM (FPAUSP, FTCHP, LINE, SAVLIN,
// FMACRO).
void settle_pending();

// Runs a system command text and waits for it: its exit status.
// Calls back: the system's shell (/bin/sh), which may change any file.
int32_t PSYSTM(std::string_view text);

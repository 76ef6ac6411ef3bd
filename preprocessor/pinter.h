// The interactive preprocessor commands: function keys and register values
// (TEACH, KBLINE, GET STATUS), replies a macro waits for (PAUSE), the
// preprocessor's flags (SET STATUS), system commands (JCL, CHAIN, VEDO), the
// macro editor (EDIT), screens (SCREEN) and the file viewer (DISPLAY, LIST,
// FIND).
#pragma once

#include <cstdint>
#include <string_view>

// Command handlers (rows of the command table).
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
void settle_pending();

// Runs a system command text and waits for it: its exit status.
int32_t PSYSTM(std::string_view text);

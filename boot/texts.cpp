// The boot path's message texts, each printed by one console_printf call
// with the text as its format.
#include "boot/texts.h"

LOADER_TEXT const char msg_banner[] = "\n\nVeltane kernel loader for AR7XXX/AR9XXX\n";
LOADER_TEXT const char msg_banner2[] = "LZMA kernel to 0x80060000, big-endian MIPS32\n";
LOADER_TEXT const char msg_bad_props[] = "Incorrect LZMA stream properties!\n";
LOADER_TEXT const char msg_halted[] = "\nSystem halted!\n";
LOADER_TEXT const char msg_decompressing[] = "Decompressing kernel... ";
LOADER_TEXT const char msg_done[] = "done!\n";
LOADER_TEXT const char msg_failed[] = "failed, ";
LOADER_TEXT const char msg_data_error[] = "data error!\n";
LOADER_TEXT const char msg_starting[] = "Starting kernel at %08x...\n\n";

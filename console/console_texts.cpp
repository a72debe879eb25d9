// Named arrays, not literals: literals would land in merged .rodata.
#include "console/console_texts.h"
#include "platform/text_section.h"

LOADER_TEXT const char msg_empty[1] = "";
LOADER_TEXT const char msg_fatal[25] = "fatal error in lp_Print!";

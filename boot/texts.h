// The boot path's message texts.
#pragma once

#include "platform/text_section.h"

extern "C" {
extern const char msg_banner[];
extern const char msg_banner2[];
extern const char msg_bad_props[];
extern const char msg_halted[];
extern const char msg_decompressing[];
extern const char msg_done[];
extern const char msg_failed[];
extern const char msg_data_error[];
extern const char msg_starting[];
}

// The console's own texts, stored among the loader's message texts.
#pragma once

extern "C" {
// The one-byte buffer of the formatter's closing call.
extern const char msg_empty[1];
// The formatter's fatal message, sent without its NUL.
extern const char msg_fatal[25];
}

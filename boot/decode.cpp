#include "boot/decode.h"

#include "boot/payload.h"

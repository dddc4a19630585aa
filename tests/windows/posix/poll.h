// SPDX-License-Identifier: MIT
// Windows test build: POSIX socket names on Winsock.
#include "winsock_posix.h"

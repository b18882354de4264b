#include "comm/error.h"

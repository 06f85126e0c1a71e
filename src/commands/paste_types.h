#pragma once

// The vocabulary of one paste lives in the paste module.
#include "paste/paste_types.h"

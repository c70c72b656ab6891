// The camera SDK's interface: everything the module calls.
#pragma once

#include "data.h"
#include "device.h"
#include "enums.h"
#include "geometry.h"
#include "tools.h"
#include "x1.h"
#include "x2.h"

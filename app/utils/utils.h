// The program's small helpers in one include.
#pragma once

#include "app/utils/accentless.h"
#include "app/utils/fields.h"
#include "app/utils/formatting.h"
#include "app/utils/gain_tables.h"
#include "app/utils/local_interfaces.h"
#include "app/utils/machine_key.h"
#include "app/utils/paths.h"
#include "app/utils/wire_text.h"

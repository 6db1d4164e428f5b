// libgcrypt must be initialised once before any use; every user calls this first.
#pragma once

void EnsureGcrypt();

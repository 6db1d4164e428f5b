// Opening the local server's SQLite database with a table schema.
#pragma once

#include <sqlite3.h>

#include <string>

// Opens (creating when missing) the database at path, sets the busy time-out and runs the
// schema. Returns nullptr and fills error (when given) on failure. what names the tables in
// the message, e.g. "the contact tables".
sqlite3* OpenDatabase(const std::string& path, const char* schema, const char* what,
                      std::string* error);

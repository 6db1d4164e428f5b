#include "localserver/sqlite_db.h"

sqlite3* OpenDatabase(const std::string& path, const char* schema, const char* what,
                      std::string* error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        if (error)
            *error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    char* msg = nullptr;
    if (sqlite3_exec(db, schema, nullptr, nullptr, &msg) != SQLITE_OK) {
        if (error)
            *error = std::string("cannot set up ") + what + ": " + (msg ? msg : "?");
        sqlite3_free(msg);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

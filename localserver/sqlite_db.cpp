/*
 * Opens a SQLite database with its schema applied, and wraps a prepared statement so that it is
 * finalized with its owner. Callers bind parameters, step, then read columns.
 */
#include "localserver/sqlite_db.h"

sqlite3* OpenDatabase(const std::string& path, const char* schema, const char* what,
                      std::string* error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // The message is read before the close, because it belongs to the handle. SQLite may
        // supply a handle even when opening fails, and closing null does nothing.
        if (error)
            *error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    // Waits up to 5000 ms for another connection's lock before reporting busy.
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

TStatement::TStatement(sqlite3* db, const char* sql) {
    if (!db || sqlite3_prepare_v2(db, sql, -1, &Stmt, nullptr) != SQLITE_OK) {
        // A null statement makes Step return SQLITE_MISUSE, so Row and Done are both false.
        Stmt = nullptr;
    }
}

TStatement::~TStatement() {
    sqlite3_finalize(Stmt);
}

void TStatement::Text(int i, std::string_view s) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so s need not outlive the call.
    sqlite3_bind_text(Stmt, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
}

void TStatement::Blob(int i, std::string_view s) {
    sqlite3_bind_blob(Stmt, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
}

void TStatement::Int(int i, int64_t v) {
    sqlite3_bind_int64(Stmt, i, v);
}

int TStatement::Step() {
    return Stmt ? sqlite3_step(Stmt) : SQLITE_MISUSE;
}

bool TStatement::Row() {
    return Step() == SQLITE_ROW;
}

bool TStatement::Done() {
    return Step() == SQLITE_DONE;
}

int64_t TStatement::ColInt(int i) const {
    return sqlite3_column_int64(Stmt, i);
}

std::string TStatement::ColBytes(int i) const {
    const void* p = sqlite3_column_blob(Stmt, i);
    const int n = sqlite3_column_bytes(Stmt, i);
    // The pointer is null for NULL and for a zero-length blob, and both come back as an empty
    // string.
    return p ? std::string(static_cast<const char*>(p), size_t(n)) : std::string();
}

// Opening the local server's SQLite database with a table schema.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

// Opens (creating when missing) the database at path, sets the busy time-out and runs the
// schema. Returns nullptr and fills error (when given) on failure. what names the tables in
// the message, e.g. "the contact tables".
sqlite3* OpenDatabase(const std::string& path, const char* schema, const char* what,
                      std::string* error);

// One prepared statement, finalized on scope exit. A null database or a bad statement gives
// one that is not Ok and whose steps fail.
class TStatement {
public:
    TStatement(sqlite3* db, const char* sql);
    ~TStatement();
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    bool Ok() const { return Stmt != nullptr; }

    void Text(int i, std::string_view s);
    void Blob(int i, std::string_view s);
    void Int(int i, int64_t v);
    int Step();   // one step: SQLite's result code (SQLITE_MISUSE when not Ok)
    bool Row();   // the next row is there
    bool Done();  // the statement ran to its end
    int64_t ColInt(int i) const;
    std::string ColBytes(int i) const;

private:
    sqlite3_stmt* Stmt = nullptr;
};

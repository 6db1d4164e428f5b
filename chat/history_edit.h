// Changing a history file in place of the viewer: records are dropped by writing the kept
// ones to a temporary file beside it and renaming that over the old file, so that a failure
// leaves the old file whole. Records are copied as stored (each one has its own chain), and
// bytes after the last whole record (a damaged record, or one of another version) are kept
// as they are: the viewer never cuts a file short.
#pragma once

#include <QString>

#include <string>

enum class THistoryRewrite {
    Done,
    Missing,   // no such file
    Foreign,   // not a history file: left alone
    ReadOnly,  // the file is marked read-only: left alone
    Failed,    // reading or writing failed: the old file stays
};

// Drops the records stored under EncName (as EncryptedHistoryName gives), or every record
// when EncName is empty.
THistoryRewrite RewriteHistoryWithout(const QString& FileName, const std::string& EncName);

// Text search with ASCII-only case folding: A-Z match a-z, every other character (such as
// Czech letters with diacritics) only itself. An empty needle matches nothing.
bool ContainsFoldingAscii(const QString& Hay, const QString& Needle);

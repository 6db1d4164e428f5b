#include "transfer/antivirus_start.h"

#include <QFileInfo>
#include <QProcess>

bool AntivirusWanted(bool check, const QString& program) {
    return check && program.size() > 9;
}

bool StartAntivirus(const QString& program, const QString& file, const TStartProgram& start) {
    if (program.trimmed().isEmpty() || file.isEmpty()) {
        return false;
    }
    // An absolute path never begins with "-", so the program cannot take it for an option.
    const QStringList arguments{QFileInfo(file).absoluteFilePath()};
    if (start) {
        return start(program, arguments);
    }
    return QProcess::startDetached(program, arguments);
}

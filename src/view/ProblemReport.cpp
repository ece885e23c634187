#include "ProblemReport.h"

#include "OpenGLSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextCodec>

namespace {

constexpr int utf8Mib = 106;
const char logFileName[] = "Skyvane.log";

// The toolkit reads the driver's log as Latin-1, but drivers quote the shader source,
// which is UTF-8; undoing that reading gives the text as the driver wrote it. A log
// that is not UTF-8 after all is taken as the toolkit read it.
QByteArray driverLogBytes(const QString &log)
{
    const QByteArray driverBytes = log.toLatin1();
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(utf8Mib)->toUnicode(driverBytes.constData(), driverBytes.size(),
                                                &state);
    return state.invalidChars == 0 ? driverBytes : log.toUtf8();
}

// The directories the system's packages install programs into. Root may write there, but
// a log does not belong among the system's files, where no package owns it and nobody looks.
bool isSystemProgramDirectory(const QString &directory)
{
    const QString path = QFileInfo(directory).canonicalFilePath() + QLatin1Char('/');
    return path.startsWith(QLatin1String("/usr/")) || path.startsWith(QLatin1String("/opt/"));
}

// Opens the log for writing next to the executable or, where that fails, in the user's
// data location. Only opening the file tells: a folder's permission bits need not say what
// its owner's access rules allow (on Windows QFileInfo::isWritable ignores NTFS access
// rights, so the system folder looks writable to a user who may not write there), and an
// earlier log of another user may stand in the way. A system program directory is not
// tried at all. A file that opens nowhere stays closed.
void openLog(QSaveFile &logFile)
{
    const QString executableDirectory = QCoreApplication::applicationDirPath();
    if (!isSystemProgramDirectory(executableDirectory)) {
        logFile.setFileName(executableDirectory + QLatin1Char('/') + QLatin1String(logFileName));
        if (logFile.open(QIODevice::WriteOnly))
            return;
    }
    const QString dataLocation = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dataLocation);
    logFile.setFileName(dataLocation + QLatin1Char('/') + QLatin1String(logFileName));
    logFile.open(QIODevice::WriteOnly);
}

// The warning on the warning output, the content in the log file.
void report(const QString &warning, const QByteArray &logContent)
{
    QSaveFile logFile;
    openLog(logFile);
    const QString logPath = logFile.fileName();
    // Without the warning a user whose log file cannot be written never learns why; a log
    // that is not where the user would look first is named.
    const bool besideExecutable =
        QFileInfo(logPath).absolutePath() == QCoreApplication::applicationDirPath();
    if (besideExecutable)
        qWarning("%s", qUtf8Printable(warning));
    else
        qWarning("%s\n(the log is in %s)", qUtf8Printable(warning),
                 qUtf8Printable(QDir::toNativeSeparators(logPath)));
    // A reader of the log sees the previous content or the new, never a mixture. The
    // content is flushed before the commit: the commit would put a file whose buffered
    // content never reached a full disk in place of the previous log, and say so only after.
    // A save file that is not committed is removed.
    if (logFile.isOpen() && logFile.write(logContent) == logContent.size() && logFile.flush() &&
        logFile.commit())
        return;
    qWarning("Skyvane: the log file %s could not be written: %s",
             qUtf8Printable(QDir::toNativeSeparators(logPath)),
             qUtf8Printable(logFile.errorString()));
}

} // namespace

void ProblemReport::unusableOpenGL(const QString &finding)
{
    const QString line =
        QStringLiteral("Skyvane: the clouds need OpenGL %1.%2 with shader programs, but %3.")
            .arg(OpenGLSupport::neededOpenGLVersion.first)
            .arg(OpenGLSupport::neededOpenGLVersion.second)
            .arg(finding);
    report(line, line.toUtf8() + '\n');
}

void ProblemReport::shaderBuildFailed(const QString &programLog)
{
    const QByteArray log = driverLogBytes(programLog);
    report(QStringLiteral("Skyvane: the cloud shader program could not be built:\n") +
               QString::fromUtf8(log),
           log);
}

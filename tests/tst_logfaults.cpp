#include "DesignedEnd.h"
#include "PrivateDisplay.h"
#include "SkyvaneRun.h"

#include <QTextCodec>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// The log file next to the executable when writing it goes wrong: a directory the user may
// not write to, one that is mounted read-only, an earlier log of another user in a directory
// the user may write to, a full file system, a directory name beyond ASCII or not valid in
// the system's encoding, a directory where the log should be. The
// real executable writes its log because its OpenGL is made too old to run the clouds;
// whatever happens to the file, the message reaches standard error, the saver still ends
// on a key press, and an earlier log is either replaced whole or left as it was. Where the
// log cannot be opened next to the executable, it goes into the user's own data location (a
// private XDG_DATA_HOME here), and the message names it.
class LogFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void logFaults_data();
    void logFaults();
    // Faults that only root can make here: ctest runs these as an entry of their own,
    // so that where they cannot run the skip shows without hiding the other cases.
    void privilegedLogFaults_data();
    void privilegedLogFaults();

private:
    static void addColumns();
    static void checkLogFault();
};

namespace {

enum class Fault { None, LogIsDirectory, ReadOnlyMount, OtherUser, OtherUsersLog, FullFileSystem };
enum class Outcome { NewLog, OldLogKept, LogInDataLocation };

const QByteArray clouds = "Skyvane: the clouds need OpenGL 2.0";
const QByteArray notWritten = "could not be written";
const QByteArray oldLog = "an earlier log\n";
// Debian's unprivileged user; it needs no home and no entry of the test's own.
const char *const nobody = "65534";

// Directory names are given as the bytes on disk: the test's own file names are encoded
// as Latin-1 (see initTestCase), so every byte stands for itself.
QString path(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QByteArray readFile(const QString &file)
{
    QFile log(file);
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

bool writeFile(const QString &file, const QByteArray &content)
{
    QFile log(file);
    return log.open(QIODevice::WriteOnly) && log.write(content) == content.size() && log.flush();
}

// Fills the file system that holds directory to the last byte.
bool fill(const QString &directory)
{
    QFile filler(QDir(directory).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    // The last pages, smaller than a block.
    while (filler.write("f", 1) == 1) {
    }
    return true;
}

bool mountedNamespace = false;
// Why not, where not: the reason a skip gives.
QByteArray noMountsReason;

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Outcome)

void LogFaultsTest::initTestCase()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    // Mounts of this test's own, which vanish with it and which no one else sees; they
    // need root. The runs inherit them.
    if (::geteuid() != 0) {
        noMountsReason = "mounting a file system of the test's own takes root";
        return;
    }
    // In a container or chroot, where / is no mount point, root may still be refused these.
    mountedNamespace = ::unshare(CLONE_NEWNS) == 0 &&
                       ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!mountedNamespace)
        noMountsReason = QByteArray("mounts of the test's own are refused here (a container or "
                                    "chroot?): ") +
                         QByteArray(std::strerror(errno));
}

void LogFaultsTest::addColumns()
{
    QTest::addColumn<QByteArray>("directoryName");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Outcome>("outcome");
}

void LogFaultsTest::logFaults_data()
{
    addColumns();
    QTest::newRow("name beyond ASCII")
        << QByteArray("wolken-\xc3\xb6") << "C.UTF-8" << Fault::None << Outcome::NewLog;
    QTest::newRow("name beyond ASCII, C locale")
        << QByteArray("wolken-\xc3\xb6") << "C" << Fault::None << Outcome::NewLog;
    // The toolkit cannot name such a directory, so the log cannot be written; the message
    // still reaches standard error.
    QTest::newRow("name not valid UTF-8")
        << QByteArray("wolken-\xf6") << "C.UTF-8" << Fault::None << Outcome::LogInDataLocation;
    QTest::newRow("log path is a directory")
        << QByteArray("wolken") << "C.UTF-8" << Fault::LogIsDirectory << Outcome::LogInDataLocation;
}

void LogFaultsTest::logFaults()
{
    checkLogFault();
}

void LogFaultsTest::privilegedLogFaults_data()
{
    addColumns();
    QTest::newRow("directory of another user")
        << QByteArray("wolken") << "C.UTF-8" << Fault::OtherUser << Outcome::LogInDataLocation;
    // The directory says it may be written to, yet the log in it cannot be replaced.
    QTest::newRow("earlier log of another user")
        << QByteArray("wolken") << "C.UTF-8" << Fault::OtherUsersLog << Outcome::LogInDataLocation;
    QTest::newRow("read-only mount")
        << QByteArray("wolken") << "C.UTF-8" << Fault::ReadOnlyMount << Outcome::LogInDataLocation;
    QTest::newRow("full file system")
        << QByteArray("wolken") << "C.UTF-8" << Fault::FullFileSystem << Outcome::OldLogKept;
}

void LogFaultsTest::privilegedLogFaults()
{
    checkLogFault();
}

void LogFaultsTest::checkLogFault()
{
    QFETCH(QByteArray, directoryName);
    QFETCH(QString, locale);
    QFETCH(Fault, fault);
    QFETCH(Outcome, outcome);

    if ((fault == Fault::ReadOnlyMount || fault == Fault::FullFileSystem) && !mountedNamespace)
        QSKIP(noMountsReason.constData());
    const bool runsAsOtherUser = fault == Fault::OtherUser || fault == Fault::OtherUsersLog;
    if (runsAsOtherUser && ::geteuid() != 0)
        QSKIP("running as another user takes root");

    QTemporaryDir base;
    QVERIFY(base.isValid());
    // Others may look into it, as the other user must.
    QVERIFY(QFile::setPermissions(base.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ReadOther |
                                                   QFile::ExeOther));
    const QString directory = base.path() + QLatin1Char('/') + path(directoryName);
    QVERIFY(QDir().mkdir(directory));
    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    // The other user's runtime directory too, or the toolkit makes one in /tmp and leaves it.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    if (runsAsOtherUser) {
        for (const QString &own : {dataHome.path(), runtime.path()})
            QCOMPARE(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
    }
    if (fault == Fault::OtherUsersLog)
        QCOMPARE(::chown(QFile::encodeName(directory).constData(), 65534, 65534), 0);
    const QString dataLog = dataHome.filePath(QStringLiteral("Skyvane/Skyvane.log"));
    if (fault == Fault::FullFileSystem)
        QCOMPARE(::mount("tmpfs", QFile::encodeName(directory).constData(), "tmpfs", 0,
                         "size=1m,mode=0755"),
                 0);
    const auto unmount = qScopeGuard([&] {
        if (fault == Fault::FullFileSystem || fault == Fault::ReadOnlyMount)
            ::umount2(QFile::encodeName(directory).constData(), MNT_DETACH);
    });
    const QString executable = copySkyvane(directory);
    QVERIFY(!executable.isEmpty());
    const QString log = directory + QStringLiteral("/Skyvane.log");
    if (fault == Fault::LogIsDirectory)
        QVERIFY(QDir().mkdir(log));
    // Where the log cannot be written, an earlier one is there to be kept.
    const bool earlierLog =
        outcome == Outcome::OldLogKept || (outcome == Outcome::LogInDataLocation &&
                                           fault != Fault::None && fault != Fault::LogIsDirectory);
    if (earlierLog)
        QVERIFY(writeFile(log, oldLog));
    if (fault == Fault::FullFileSystem)
        QVERIFY(fill(directory));
    if (fault == Fault::ReadOnlyMount) {
        const QByteArray target = QFile::encodeName(directory);
        QCOMPARE(::mount(target.constData(), target.constData(), nullptr, MS_BIND, nullptr), 0);
        QCOMPARE(::mount(nullptr, target.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                         nullptr),
                 0);
    }
    const QStringList before =
        QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) +
        QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    PrivateDisplay display(QSize(64, 36));
    VERIFY_DISPLAY(display);
    XConnection &x = display.x();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LANG"));
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.insert(QStringLiteral("MESA_GL_VERSION_OVERRIDE"), QStringLiteral("1.5"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
    if (runsAsOtherUser)
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    std::unique_ptr<SkyvaneRun> run;
    if (runsAsOtherUser)
        run = std::make_unique<SkyvaneRun>(
            display.name(),
            QStringList{"--reuid", nobody, "--regid", nobody, "--clear-groups", executable, "/s"},
            environment, QStringLiteral("setpriv"));
    else
        run = std::make_unique<SkyvaneRun>(display.name(), QStringList{"/s"}, environment,
                                           executable);
    const QString problem = driveToDesignedEnd(DesignedEnd::SaverKey, display.name(), x, *run);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const QByteArray errors = run->standardError();
    QList<QByteArray> cloudLines;
    for (const QByteArray &line : errors.split('\n'))
        if (line.startsWith(clouds))
            cloudLines.append(line);
    QVERIFY2(cloudLines.size() == 1, errors.constData());
    QCOMPARE(errors.contains(notWritten), outcome == Outcome::OldLogKept);
    QCOMPARE(errors.contains(QFile::encodeName(dataLog)), outcome == Outcome::LogInDataLocation);
    QCOMPARE(readFile(dataLog),
             outcome == Outcome::LogInDataLocation ? cloudLines.first() + '\n' : QByteArray());
    switch (outcome) {
    case Outcome::LogInDataLocation:
        // An earlier log beside the executable, which could not be replaced, stays as it was;
        // a directory in its place stays empty.
        QCOMPARE(readFile(log), earlierLog ? oldLog : QByteArray());
        if (fault == Fault::LogIsDirectory)
            QVERIFY(QFileInfo(log).isDir() && QDir(log).isEmpty());
        break;
    case Outcome::NewLog:
        QCOMPARE(readFile(log), cloudLines.first() + '\n');
        break;
    case Outcome::OldLogKept:
        QCOMPARE(readFile(log), oldLog);
        break;
    }
    // Nothing half-done left anywhere: no temporary file, no log in a wrong place.
    const QStringList after =
        QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) +
        QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QStringList expected = before;
    if (outcome == Outcome::NewLog)
        expected.append(QStringLiteral("Skyvane.log"));
    expected.sort();
    QStringList seen = after;
    seen.sort();
    QCOMPARE(seen, expected);
}

QTEST_GUILESS_MAIN(LogFaultsTest)
#include "tst_logfaults.moc"

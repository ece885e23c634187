#include "Waits.h"

#include <QtTest>
#include <csignal>

// A test's private X server goes with the test program, also with one that aborts and so
// never runs its destructors: a server left running would keep its display, its memory and
// a process on the machine.
class PrivateServerTest : public QObject {
    Q_OBJECT

private slots:
    void serverEndsWithAbortedTest();
};

void PrivateServerTest::serverEndsWithAbortedTest()
{
    QProcess aborting;
    aborting.start(QStringLiteral(ABORT_WITH_SERVER), QStringList());
    QVERIFY(aborting.waitForFinished(windowTimeoutMs));
    QCOMPARE(aborting.exitStatus(), QProcess::CrashExit);
    const QList<QByteArray> started = aborting.readAllStandardOutput().trimmed().split(' ');
    QVERIFY2(started.size() == 2, aborting.readAllStandardError().constData());
    const auto serverPid = pid_t(started.at(1).toLongLong());
    QVERIFY(serverPid > 0);
    // A server that outlived it is ended here, so that the failure leaves nothing either.
    const auto endLeftServer = qScopeGuard([serverPid] {
        if (QTest::currentTestFailed())
            ::kill(serverPid, SIGKILL);
    });

    // Gone, not only dying: the server is the child of no one here, and init reaps it.
    QTRY_VERIFY2_WITH_TIMEOUT(::kill(serverPid, 0) != 0, "the server outlived its test",
                              exitTimeoutMs);
}

QTEST_GUILESS_MAIN(PrivateServerTest)
#include "tst_privateserver.moc"

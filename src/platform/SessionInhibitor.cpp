/*
 * Asks a desktop's register over the session bus, without blocking, whether anything holds the
 * session. The constructor subscribes to the register's change signals and to its service's
 * ownership, then asks. Each signal leads to a new question or, when the service has gone,
 * straight to answer(), which stores the result and runs the callback. Replies and signals arrive
 * through the event loop.
 */
#include "SessionInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

const SessionInhibitor::Register SessionInhibitor::gnomeSession = {
    QStringLiteral("org.gnome.SessionManager"),
    QStringLiteral("/org/gnome/SessionManager"),
    QStringLiteral("org.gnome.SessionManager"),
    QStringLiteral("IsInhibited"),
    8,
    {QStringLiteral("InhibitorAdded"), QStringLiteral("InhibitorRemoved")}};

const SessionInhibitor::Register SessionInhibitor::plasmaPowerManagement = {
    QStringLiteral("org.kde.Solid.PowerManagement"),
    QStringLiteral("/org/kde/Solid/PowerManagement/PolicyAgent"),
    QStringLiteral("org.kde.Solid.PowerManagement.PolicyAgent"),
    QStringLiteral("HasInhibition"),
    4,
    {QStringLiteral("InhibitionsChanged")}};

SessionInhibitor::SessionInhibitor(const Register &where, std::function<void()> changed,
                                   QObject *parent)
    : QObject(parent), where(where), changed(std::move(changed))
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus this counts as answered with no hold, and changed is not called: the creator
    // has to read answered() after construction.
    if (!bus.isConnected()) {
        answeredOnce = true;
        return;
    }
    // Heard from whoever sends them: naming the service would have the bus library ask for
    // its owner and wait for the answer.
    for (const QString &change : where.changes)
        bus.connect(QString(), where.path, where.interface, change, this,
                    SLOT(announced(QDBusMessage)));
    // Matching the first argument against the service name keeps out the ownership changes of all
    // other names.
    bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"),
                {where.service}, QString(), this, SLOT(ownerChanged(QString, QString, QString)));
    ask();
}

void SessionInhibitor::announced(const QDBusMessage &)
{
    ask();
}

void SessionInhibitor::ownerChanged(const QString &, const QString &, const QString &newOwner)
{
    // Counting up without asking makes a reply still under way stale: with question 3 pending the
    // count becomes 4, and reply 3 is dropped.
    if (newOwner.isEmpty()) {
        // Its holders were its own: they went with it.
        ++questionsAsked;
        answer(false);
    } else {
        ask();
    }
}

void SessionInhibitor::ask()
{
    QDBusMessage question =
        QDBusMessage::createMethodCall(where.service, where.path, where.interface, where.question);
    question << where.flags;
    // A session without this desktop has nothing to hold it: nothing is started to ask.
    question.setAutoStartService(false);
    const unsigned asked = ++questionsAsked;
    // Being a child of this object, the watcher goes with it, so no reply reaches a destroyed
    // inhibitor.
    auto *reply =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(question), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this,
            [this, asked](QDBusPendingCallWatcher *finished) {
                const QDBusPendingReply<bool> held = *finished;
                finished->deleteLater();
                // A failed call, for instance where nobody owns the service, counts as no hold.
                if (asked == questionsAsked)
                    answer(!held.isError() && held.value());
            });
}

void SessionInhibitor::answer(bool held)
{
    // The first answer passes even when it is false, which holding already is; later ones only
    // when they differ.
    if (answeredOnce && held == holding)
        return;
    // Both fields are set before the callback, which may read them through answered() and holds().
    answeredOnce = true;
    holding = held;
    changed();
}

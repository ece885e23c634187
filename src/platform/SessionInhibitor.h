#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QDBusMessage;

// One desktop's register, on the session bus, of what holds the session awake (a video
// player, a presentation): asked when the register starts and again at each change it
// announces. Never waited for: until it answers, the last answer holds; where nothing
// keeps the register, nothing holds the session.
class SessionInhibitor : public QObject {
    Q_OBJECT

public:
    // Where a desktop keeps its register, and the question that tells whether anything
    // holds off what an idle session starts.
    struct Register {
        QString service;
        QString path;
        QString interface;
        QString question;
        uint flags;
        QStringList changes;
    };
    // GNOME's session manager, to which GNOME also hands the org.freedesktop.ScreenSaver
    // inhibitors: the flag of an idle session.
    static const Register gnomeSession;
    // KDE Plasma's power management, to which Plasma hands the org.freedesktop.ScreenSaver
    // inhibitors: the flag of the screen's settings.
    static const Register plasmaPowerManagement;

    // changed is called after the first answer and after every change of holds().
    SessionInhibitor(const Register &where, std::function<void()> changed, QObject *parent);

    // Whether the register has answered once (or is not there to ask): until then a hold
    // made before the watch started would go unseen.
    bool answered() const { return answeredOnce; }
    bool holds() const { return holding; }

private slots:
    void announced(const QDBusMessage &);
    void ownerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    void ask();
    void answer(bool held);

    const Register where;
    const std::function<void()> changed;
    // Only the answer to the latest question counts: an older one may tell of an older state.
    unsigned questionsAsked = 0;
    bool answeredOnce = false;
    bool holding = false;
};

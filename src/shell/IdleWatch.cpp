/*
 * Runs the saver as a child process for idle spells. The constructor asks for an idle source,
 * whose idle and input callbacks then drive the child. The child's finished signal starts a run
 * that had to wait.
 */
#include "IdleWatch.h"

#include <QCoreApplication>
#include <cstdio>

IdleWatch::IdleWatch(int seconds) : seconds(seconds)
{
    QObject::connect(&saver, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &saver,
                     [this] {
                         if (idleWhileEnding) {
                             idleWhileEnding = false;
                             saver.start();
                         }
                     });
    IdleSource::find([this](std::unique_ptr<IdleSource> found) { watch(std::move(found)); });
}

void IdleWatch::watch(std::unique_ptr<IdleSource> found)
{
    if (!found) {
        std::fputs("Skyvane: this session tells no idle time (no GNOME idle monitor, no Wayland "
                   "idle protocol, no X display): the idle watch cannot run\n",
                   stderr);
        QCoreApplication::exit(1);
        return;
    }
    source = std::move(found);
    // Input ends the saver by itself; the watch only waits for the next idle spell.
    source->watch(
        seconds, [this] { idle(); }, [this] { idleWhileEnding = false; });
}

void IdleWatch::idle()
{
    // A QProcess cannot start while it still runs, so the spell is only noted; input before the
    // old saver has finished clears the note.
    if (saver.state() == QProcess::NotRunning)
        saver.start();
    else
        idleWhileEnding = true;
}

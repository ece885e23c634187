// Which source of the idle time the session offers, tried one after the other: a desktop's
// own account first, which knows of its inhibitors, the X server's count of input last.
#include "IdleSource.h"
#include "IdleSources_linux.h"

#include <QCoreApplication>
#include <QTimer>
#include <vector>

namespace {

// Tries the sources from the first on; found gets the first that is offered.
void tryFrom(std::shared_ptr<const std::vector<IdleSources::Probe>> probes, std::size_t next,
             IdleSource::Found found)
{
    if (next == probes->size()) {
        found(nullptr);
        return;
    }
    (*probes)[next]([probes, next, found](std::unique_ptr<IdleSource> source) {
        if (source)
            found(std::move(source));
        else
            tryFrom(probes, next + 1, found);
    });
}

} // namespace

void IdleSource::find(Found found)
{
    auto probes =
        std::make_shared<const std::vector<IdleSources::Probe>>(std::vector<IdleSources::Probe>{
            IdleSources::gnome, IdleSources::wayland, IdleSources::x11});
    // Every answer comes from the event loop, also one that is known at once.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [probes, found] { tryFrom(probes, 0, found); });
}

#pragma once

#include <QString>
#include <functional>

class QObject;

// GNOME's compositor's idle monitor on the session bus, on Wayland and on X11 alike: its
// watches for the idle watch (IdleSource_gnome.cpp), and its count of the time since the last
// input, which GNOME tells no Wayland client otherwise. Linux only.
namespace GnomeIdleMonitor {

extern const QString service;
extern const QString objectPath;
extern const QString interfaceName;

// Asks how many milliseconds ago the session last had input, and calls answer with it, on the
// thread of context, while context lives; not at all where no monitor answers.
void askSinceInput(QObject *context, std::function<void(qint64 ms)> answer);

} // namespace GnomeIdleMonitor

#include "TwoScreenXorg.h"

#include "SaverChecks.h"
#include "XConnection.h"

#include <algorithm>

namespace {

QStringList arguments(const QTemporaryDir &logDirectory)
{
    return {QStringLiteral("-config"), QStringLiteral(SKYVANE_XORG_CONFIG),
            QStringLiteral("-logfile"), logDirectory.filePath(QStringLiteral("Xorg.log")),
            QStringLiteral("-noreset"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            // Leave the machine's virtual terminals alone.
            QStringLiteral("-sharevts"), QStringLiteral("-novtswitch")};
}

} // namespace

TwoScreenXorg::TwoScreenXorg() : server(QStringLiteral("Xorg"), arguments(logDirectory)) {}

QVector<QRect> TwoScreenXorg::screens(QString *reason) const
{
    if (!server.isRunning()) {
        *reason = QStringLiteral("no two-screen server: ") + server.errorString();
        return {};
    }
    QVector<QRect> monitors = XConnection(server.display()).monitors();
    if (monitors.size() != 2) {
        *reason = QStringLiteral("the dummy server shows %1 monitors, not 2").arg(monitors.size());
        return {};
    }
    std::sort(monitors.begin(), monitors.end(), byPosition);
    return monitors;
}

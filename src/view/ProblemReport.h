#pragma once

#include <QString>

// How the program tells a user why the clouds are missing: a warning on the warning
// output and the same content in Skyvane.log, for those who never see that output. The
// log lives next to the executable where it can be opened there and that directory is not
// one of the system's program directories (/usr, /opt); otherwise, as for an installed
// copy, it goes into the user's own application data location.
namespace ProblemReport {

// The clouds cannot run: finding says why, e.g. "no OpenGL context could be created".
void unusableOpenGL(const QString &finding);
// The cloud shader program did not build: the driver's log, as the toolkit hands it over.
void shaderBuildFailed(const QString &programLog);

} // namespace ProblemReport

#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// Runs a program that hands something to the desktop (xdg-open, xdg-email), its arguments as
// a list, never through a shell, with nothing on its standard input. True when it succeeds, or
// is still running after a while: xdg-open and xdg-email wait for some programs to close, and
// one still running is showing what it was given. A program still running is left to finish.
QCoro::Task<bool> handOverToDesktop(QString program, QStringList arguments);

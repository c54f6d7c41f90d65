// Qt's own messages. A viewer prints nothing in normal use: what Qt says about things a user
// cannot act on (a picture reader seeking past the end of a broken file, an unset runtime
// folder, developers' debug and information lines) is dropped; warnings and errors that can
// matter still reach standard error, in Qt's usual format.
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdio>

bool IsQtNoise(QtMsgType Type, const QString& Message);

// Routes every Qt message of the process through the filter above, to Sink. Answers the handler
// it replaces.
QtMessageHandler InstallQtMessageFilter(std::FILE* Sink = stderr);

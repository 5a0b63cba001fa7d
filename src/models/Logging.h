#pragma once

#include <QLoggingCategory>

// The category of every diagnostic line of ours. The log shows a line's category first, in
// brackets, so these lines read "[Quorvella] recorder.start failed: …"; a line logged without
// a category (the call-sound capture's stop report) has no prefix.
Q_DECLARE_LOGGING_CATEGORY(lcQuorvella)

// Makes every line written to the log begin with its category in brackets (none for lines
// without one). The application and the tools call it first thing in main; a QT_MESSAGE_PATTERN
// of the user's still wins.
void useQuorvellaLogFormat();

// Ends the program with `message` as a line of ours (Qt 6.4 has no qCFatal).
[[noreturn]] void fatalError(const char *message);

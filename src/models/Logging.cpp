/*
 * Tags our log lines with their category, and ends the program through that category.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcQuorvella, "Quorvella")

void useQuorvellaLogFormat()
{
    qSetMessagePattern(QStringLiteral("%{if-category}[%{category}] %{endif}%{message}"));
}

void fatalError(const char *message)
{
    // "%s" keeps any percent sign in message from being read as a format.
    QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC, lcQuorvella().categoryName())
        .fatal("%s", message);
}

#include "AppError.h"

#include "Logging.h"

#include <QtDebug>

void logFailure(const char *what, const std::exception &error)
{
    qCWarning(lcQuorvella).noquote() << what << "failed:" << QString::fromUtf8(error.what());
}

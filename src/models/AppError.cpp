#include "AppError.h"

#include <QtDebug>

void logFailure(const char *what, const std::exception &error)
{
    qWarning().noquote() << "[Quorvella]" << what << "failed:" << QString::fromUtf8(error.what());
}

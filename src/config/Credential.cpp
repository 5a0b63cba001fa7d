/*
 * Turns a saved credential into the text a request sends, and rejects one whose inner characters
 * include a control character.
 */
#include "Credential.h"

#include "AppError.h"

#include <algorithm>

QString credentialForUse(const QString &stored, const QString &what)
{
    QString value = stored.trimmed();
    // Trimming removes only the ends, so "abc\n" passes as "abc" while "ab\ncd" throws.
    const bool hasControl = std::any_of(value.cbegin(), value.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control;
    });
    if (hasControl)
        throw AppError(QStringLiteral("The %1 contains a line break or another control character. Enter it again in Settings.")
                           .arg(what));
    return value;
}

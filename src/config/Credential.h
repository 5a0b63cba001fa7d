#pragma once

#include <QString>

// A stored credential (API key, token) as a request may carry it: the white space around it,
// such as the line end of a pasted token, is trimmed. Throws AppError when a control character
// is left inside, as it could end the header the credential is sent in and start another.
// `what` names the credential in the message, e.g. "Linear API key".
QString credentialForUse(const QString &stored, const QString &what);

#pragma once

#include "Records.h"

#include <QStringList>

// Tag suggestions for a meeting, from keywords in its title, summary and transcript.
namespace MeetingTags {

// Tags whose keywords occur in the meeting's texts, in rule order, less the tags it
// already carries (compared ignoring case).
QStringList suggested(const Meeting &meeting);
// The tags the tag editor offers as common ones.
const QStringList &common();

} // namespace MeetingTags

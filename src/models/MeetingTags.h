#pragma once

#include "Records.h"

#include <QStringList>

// Tag suggestions for a meeting, from keywords in its title, summary and transcript.
namespace MeetingTags {

// Tags whose keywords occur in the meeting's texts, in rule order, less the tags it
// already carries (compared ignoring case).
QStringList suggested(const Meeting &meeting);
// The tags whose keywords occur in the meeting's summary and transcript alone, in rule order.
// A long transcript takes a while to search, and it seldom changes while the title changes
// with every key typed: an editor works this out once and hands it to `suggested` below.
QStringList mentionedInBody(const Meeting &meeting);
// The same list as `suggested(meeting)`, from `mentionedInBody(meeting)` worked out before.
QStringList suggested(const Meeting &meeting, const QStringList &mentionedInBody);
// The tags the tag editor offers as common ones.
const QStringList &common();

} // namespace MeetingTags

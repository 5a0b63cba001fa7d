#include "Icons.h"

#include <QHash>

namespace {

// Symbol name → code point in the Material Design Icons font; the icon's own name in that
// set follows each entry.
const QHash<QString, char32_t> &table()
{
    static const QHash<QString, char32_t> entries = {
        {QStringLiteral("arrow.right.circle"), 0xF0CE0}, // arrow-right-circle-outline
        {QStringLiteral("arrow.up.circle.fill"), 0xF0CE1}, // arrow-up-circle
        {QStringLiteral("arrow.up.right"), 0xF005C}, // arrow-top-right
        {QStringLiteral("bell.badge"), 0xF0178}, // bell-badge-outline
        {QStringLiteral("checklist"), 0xF0756}, // format-list-checks
        {QStringLiteral("checkmark"), 0xF012C}, // check
        {QStringLiteral("checkmark.circle"), 0xF05E1}, // check-circle-outline
        {QStringLiteral("checkmark.circle.fill"), 0xF05E0}, // check-circle
        {QStringLiteral("checkmark.seal.fill"), 0xF0791}, // check-decagram
        {QStringLiteral("chevron.left"), 0xF0141}, // chevron-left
        {QStringLiteral("chevron.right"), 0xF0142}, // chevron-right
        {QStringLiteral("circle"), 0xF0130}, // checkbox-blank-circle-outline
        {QStringLiteral("circle.dashed"), 0xF0766}, // circle-outline
        {QStringLiteral("doc"), 0xF0224}, // file-outline
        {QStringLiteral("doc.on.doc"), 0xF018F}, // content-copy
        {QStringLiteral("doc.text.magnifyingglass"), 0xF0C7D}, // file-search-outline
        {QStringLiteral("dot.radiowaves.left.and.right"), 0xF0003}, // access-point
        {QStringLiteral("envelope.badge"), 0xF0D42}, // email-alert-outline
        {QStringLiteral("exclamationmark.triangle"), 0xF002A}, // alert-outline
        {QStringLiteral("eye"), 0xF06D0}, // eye-outline
        {QStringLiteral("envelope.fill"), 0xF01EE}, // email
        {QStringLiteral("folder.fill"), 0xF024B}, // folder
        {QStringLiteral("google"), 0xF02AD}, // google: the mark of the browser sign-in button
        {QStringLiteral("gearshape"), 0xF08BB}, // cog-outline
        {QStringLiteral("house"), 0xF06A1}, // home-outline
        {QStringLiteral("info.circle"), 0xF02FD}, // information-outline
        {QStringLiteral("lifepreserver"), 0xF087E}, // lifebuoy
        {QStringLiteral("lifepreserver.fill"), 0xF087E}, // lifebuoy
        {QStringLiteral("line.3.horizontal.decrease.circle"), 0xF0236}, // filter-variant
        {QStringLiteral("lock.shield"), 0xF0CCC}, // shield-lock-outline
        {QStringLiteral("paperplane.fill"), 0xF048A}, // send
        {QStringLiteral("person"), 0xF0013}, // account-outline
        {QStringLiteral("person.wave.2.fill"), 0xF05CB}, // account-voice
        {QStringLiteral("plus"), 0xF0415}, // plus
        {QStringLiteral("plus.circle"), 0xF0419}, // plus-circle-outline
        {QStringLiteral("questionmark.circle"), 0xF0625}, // help-circle-outline
        {QStringLiteral("quote.bubble"), 0xF1022}, // comment-quote-outline
        {QStringLiteral("record.circle"), 0xF0EC3}, // record-circle-outline
        {QStringLiteral("record.circle.fill"), 0xF0EC2}, // record-circle
        {QStringLiteral("sparkles"), 0xF0674}, // creation
        {QStringLiteral("square.and.arrow.down"), 0xF0120}, // tray-arrow-down
        {QStringLiteral("square.and.arrow.up"), 0xF0B93}, // export-variant
        {QStringLiteral("stop.fill"), 0xF04DB}, // stop
        {QStringLiteral("text.alignleft"), 0xF0262}, // format-align-left
        {QStringLiteral("text.bubble"), 0xF036A}, // message-text-outline
        {QStringLiteral("trash"), 0xF0A7A}, // trash-can-outline
        {QStringLiteral("video"), 0xF0BDC}, // video-outline
        {QStringLiteral("waveform"), 0xF147D}, // waveform
        {QStringLiteral("waveform.circle"), 0xF147D}, // waveform
        {QStringLiteral("xmark"), 0xF0156}, // close
        {QStringLiteral("xmark.circle.fill"), 0xF0159}, // close-circle
    };
    return entries;
}

} // namespace

std::optional<char32_t> Icons::codePoint(const QString &symbol)
{
    const auto found = table().constFind(symbol);
    if (found == table().constEnd())
        return std::nullopt;
    return *found;
}

QString Icons::glyph(const QString &symbol)
{
    const std::optional<char32_t> point = codePoint(symbol);
    return point ? QString::fromUcs4(&*point, 1) : QString();
}

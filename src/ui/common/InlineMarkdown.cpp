#include "InlineMarkdown.h"

#include <QUrl>

namespace {

QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber();
}

std::optional<QUrl> safeLink(QStringView address)
{
    const QUrl url(address.trimmed().toString(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
        return std::nullopt;
    if (scheme != QLatin1String("mailto") && url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString render(QStringView text);

// The position of the closing delimiter of an emphasis run that opens at `open`, or -1.
qsizetype closingDelimiter(QStringView text, qsizetype open, QStringView delimiter)
{
    const qsizetype innerStart = open + delimiter.size();
    if (innerStart >= text.size() || text[innerStart].isSpace())
        return -1;
    // An underscore inside a word (snake_case) is a letter, not emphasis.
    const bool underscore = delimiter.front() == u'_';
    if (underscore && open > 0 && isWordChar(text[open - 1]))
        return -1;
    for (qsizetype at = text.indexOf(delimiter, innerStart + 1); at >= 0; at = text.indexOf(delimiter, at + 1)) {
        if (text[at - 1].isSpace())
            continue;
        const qsizetype after = at + delimiter.size();
        if (underscore && after < text.size() && isWordChar(text[after]))
            continue;
        // "**" closes strong only, never half of it an emphasis.
        if (delimiter.size() == 1 && after < text.size() && text[after] == delimiter.front())
            continue;
        return at;
    }
    return -1;
}

// Renders one line.
QString render(QStringView text)
{
    QString out;
    qsizetype plainStart = 0;
    auto flushPlain = [&](qsizetype end) {
        out += escaped(text.mid(plainStart, end - plainStart));
    };

    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'`') {
            const qsizetype close = text.indexOf(u'`', i + 1);
            if (close > i + 1) {
                flushPlain(i);
                out += QLatin1String("<tt>") + escaped(text.mid(i + 1, close - i - 1)) + QLatin1String("</tt>");
                i = plainStart = close + 1;
                continue;
            }
        } else if (c == u'*' || c == u'_') {
            const bool strong = i + 1 < text.size() && text[i + 1] == c;
            const QString delimiter = strong ? QString(2, c) : QString(c);
            const qsizetype close = closingDelimiter(text, i, delimiter);
            if (close > 0) {
                flushPlain(i);
                const QString tag = strong ? QStringLiteral("b") : QStringLiteral("i");
                const QStringView inner = text.mid(i + delimiter.size(), close - i - delimiter.size());
                out += u'<' + tag + u'>' + render(inner) + QLatin1String("</") + tag + u'>';
                i = plainStart = close + delimiter.size();
                continue;
            }
        } else if (c == u'[' && !(i > 0 && text[i - 1] == u'!')) {
            // [label](address); an image, ![alt](address), stays plain text.
            const qsizetype labelEnd = text.indexOf(QLatin1String("]("), i + 1);
            const qsizetype addressEnd = labelEnd < 0 ? -1 : text.indexOf(u')', labelEnd + 2);
            if (labelEnd > i + 1 && addressEnd > labelEnd + 2) {
                const QStringView label = text.mid(i + 1, labelEnd - i - 1);
                const std::optional<QUrl> url = safeLink(text.mid(labelEnd + 2, addressEnd - labelEnd - 2));
                flushPlain(i);
                if (url)
                    out += QLatin1String("<a href=\"") + escaped(url->toString(QUrl::FullyEncoded)) + QLatin1String("\">")
                        + render(label) + QLatin1String("</a>");
                else
                    out += render(label);
                i = plainStart = addressEnd + 1;
                continue;
            }
        }
        ++i;
    }
    flushPlain(text.size());
    return out;
}

} // namespace

QString InlineMarkdown::toStyledText(const QString &markdown)
{
    QStringList lines;
    for (const QStringView line : QStringView(markdown).split(u'\n'))
        lines.append(render(line.endsWith(u'\r') ? line.chopped(1) : line));
    return lines.join(QLatin1String("<br>"));
}

#include "InlineMarkdown.h"

#include <QUrl>

#include <functional>
#include <optional>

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

// The first position at or after a given one where a delimiter of one kind may stand. The
// renderer reads a line left to right, so its questions come in rising order and each position
// is tested once: rendering stays linear in the line's length. A question that goes back
// searches again from there.
class NextMatch {
public:
    NextMatch(QStringView line, std::function<bool(qsizetype)> matches) : m_line(line), m_matches(std::move(matches)) {}

    // The position, or the line's length when there is none.
    qsizetype from(qsizetype position)
    {
        if (position < m_asked || position > m_found) {
            m_found = position;
            while (m_found < m_line.size() && !m_matches(m_found))
                ++m_found;
        }
        m_asked = position;
        return m_found;
    }

private:
    QStringView m_line;
    std::function<bool(qsizetype)> m_matches;
    qsizetype m_asked = 0;
    qsizetype m_found = -1;
};

// Renders one line. Every delimiter is judged by its neighbours in the whole line, so a run of
// one kind never nests inside another of the same kind, and spans nest at most five deep
// (strong and emphasis with either character, and a link).
class LineRenderer {
public:
    LineRenderer(QStringView line, const QString &linkStyle)
        : m_line(line),
          m_linkStyle(linkStyle),
          m_backtick(line, [line](qsizetype at) { return line[at] == u'`'; }),
          m_linkMiddle(line, [line](qsizetype at) { return line[at] == u']' && at + 1 < line.size() && line[at + 1] == u'('; }),
          m_closingParen(line, [line](qsizetype at) { return line[at] == u')'; }),
          m_closers{closer(u'*', 1), closer(u'*', 2), closer(u'_', 1), closer(u'_', 2)}
    {
    }

    QString render(qsizetype begin, qsizetype end);

private:
    // Where a run of `length` times `c` may close emphasis: after a non-blank, not followed by
    // the same character when single ("**" closes strong only), and for "_" not inside a word
    // (snake_case).
    NextMatch closer(QChar c, qsizetype length) const
    {
        const QStringView line = m_line;
        return NextMatch(line, [line, c, length](qsizetype at) {
            if (at == 0 || at + length > line.size())
                return false;
            for (qsizetype k = 0; k < length; ++k)
                if (line[at + k] != c)
                    return false;
            if (line[at - 1].isSpace())
                return false;
            const qsizetype after = at + length;
            if (c == u'_' && after < line.size() && isWordChar(line[after]))
                return false;
            return !(length == 1 && after < line.size() && line[after] == c);
        });
    }

    // The closing delimiter of an emphasis run of `length` that opens at `open` and ends by `end`, or -1.
    qsizetype closingDelimiter(qsizetype open, qsizetype length, qsizetype end)
    {
        const qsizetype innerStart = open + length;
        if (innerStart >= end || m_line[innerStart].isSpace())
            return -1;
        const QChar c = m_line[open];
        if (c == u'_' && open > 0 && isWordChar(m_line[open - 1]))
            return -1;
        NextMatch &closers = m_closers[(c == u'_' ? 2 : 0) + (length - 1)];
        const qsizetype at = closers.from(innerStart + 1);
        return at + length <= end ? at : -1;
    }

    QStringView m_line;
    QString m_linkStyle; // the anchor's style attribute, or empty
    NextMatch m_backtick;
    NextMatch m_linkMiddle;
    NextMatch m_closingParen;
    NextMatch m_closers[4]; // "*", "**", "_", "__"
};

QString LineRenderer::render(qsizetype begin, qsizetype end)
{
    QString out;
    qsizetype plainStart = begin;
    auto flushPlain = [&](qsizetype upTo) { out += escaped(m_line.mid(plainStart, upTo - plainStart)); };

    qsizetype i = begin;
    while (i < end) {
        const QChar c = m_line[i];
        if (c == u'`') {
            const qsizetype close = m_backtick.from(i + 1);
            if (close > i + 1 && close < end) {
                flushPlain(i);
                out += QLatin1String("<tt>");
                out += escaped(m_line.mid(i + 1, close - i - 1));
                out += QLatin1String("</tt>");
                i = plainStart = close + 1;
                continue;
            }
        } else if (c == u'*' || c == u'_') {
            const qsizetype length = i + 1 < end && m_line[i + 1] == c ? 2 : 1;
            const qsizetype close = closingDelimiter(i, length, end);
            if (close > 0) {
                flushPlain(i);
                const QLatin1String open = length == 2 ? QLatin1String("<b>") : QLatin1String("<i>");
                const QLatin1String shut = length == 2 ? QLatin1String("</b>") : QLatin1String("</i>");
                out += open;
                out += render(i + length, close);
                out += shut;
                i = plainStart = close + length;
                continue;
            }
        } else if (c == u'[' && !(i > 0 && m_line[i - 1] == u'!')) {
            // [label](address); an image, ![alt](address), stays plain text.
            const qsizetype labelEnd = m_linkMiddle.from(i + 1);
            const qsizetype addressEnd = labelEnd + 2 <= end ? m_closingParen.from(labelEnd + 2) : end;
            if (labelEnd > i + 1 && addressEnd > labelEnd + 2 && addressEnd < end) {
                const std::optional<QUrl> url = safeLink(m_line.mid(labelEnd + 2, addressEnd - labelEnd - 2));
                flushPlain(i);
                if (url) {
                    out += QLatin1String("<a href=\"");
                    out += escaped(url->toString(QUrl::FullyEncoded));
                    out += QLatin1Char('"');
                    out += m_linkStyle;
                    out += QLatin1Char('>');
                    out += render(i + 1, labelEnd);
                    out += QLatin1String("</a>");
                } else {
                    out += render(i + 1, labelEnd);
                }
                i = plainStart = addressEnd + 1;
                continue;
            }
        }
        ++i;
    }
    flushPlain(end);
    return out;
}

} // namespace

QString InlineMarkdown::toRichText(const QString &markdown, const QColor &linkColor)
{
    const QString linkStyle =
        linkColor.isValid() ? QStringLiteral(" style=\"color:%1\"").arg(linkColor.name()) : QString();
    QStringList lines;
    for (const QStringView line : QStringView(markdown).split(u'\n'))
    {
        const QStringView text = line.endsWith(u'\r') ? line.chopped(1) : line;
        lines.append(LineRenderer(text, linkStyle).render(0, text.size()));
    }
    return lines.join(QLatin1String("<br>"));
}

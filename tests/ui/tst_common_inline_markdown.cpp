/*
 * Checks the conversion of inline Markdown to rich text as a pure string function, so no
 * application object is needed. Each table row gives the Markdown and the exact expected output,
 * covering emphasis, strong, code, line breaks, links and the escaping of raw HTML and entities.
 * Two further tests cover the link colour argument and very long runs of delimiters that must
 * render without deep recursion.
 */
#include "InlineMarkdown.h"

#include <QTest>

class InlineMarkdownTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void renders_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("styled");

        QTest::newRow("plain") << "Ship it" << "Ship it";
        QTest::newRow("emphasis") << "an *important* note" << "an <i>important</i> note";
        QTest::newRow("underscore emphasis") << "_soon_" << "<i>soon</i>";
        QTest::newRow("strong") << "**Decisions**: none" << "<b>Decisions</b>: none";
        QTest::newRow("strong with underscores") << "__done__" << "<b>done</b>";
        QTest::newRow("nested emphasis") << "**very *much* so**" << "<b>very <i>much</i> so</b>";
        // Inside backticks no delimiter is parsed, so the stars pass unchanged into the tt
        // element.
        QTest::newRow("code keeps its stars") << "run `make **all**`" << "run <tt>make **all**</tt>";
        // An underscore between word characters opens no emphasis.
        QTest::newRow("snake_case stays") << "call load_user_data now" << "call load_user_data now";
        // A star with a space on each side opens nothing.
        QTest::newRow("lone star") << "5 * 3 = 15" << "5 * 3 = 15";
        QTest::newRow("unclosed strong") << "**open" << "**open";
        // Both \n and \r\n become a single <br>, so a CRLF does not yield two breaks.
        QTest::newRow("line breaks kept") << "- one\n- two\r\n- three" << "- one<br>- two<br>- three";
        QTest::newRow("https link") << "see [the plan](https://example.com/a?b=1&c=2)"
                                    << "see <a href=\"https://example.com/a?b=1&amp;c=2\">the plan</a>";
        QTest::newRow("mailto link") << "[mail me](mailto:ann@example.com)"
                                     << "<a href=\"mailto:ann@example.com\">mail me</a>";
        QTest::newRow("emphasis inside a link") << "[*go*](http://example.com)"
                                                << "<a href=\"http://example.com\"><i>go</i></a>";
        // Only web and mail schemes become links; any other scheme leaves just the label. The
        // address ends at the first closing parenthesis, so the second one stays as text.
        QTest::newRow("javascript link is text") << "[click](javascript:alert(1))" << "click)";
        QTest::newRow("file link is text") << "[passwords](file:///etc/passwd)" << "passwords";
        QTest::newRow("data link is text") << "[x](data:text/html,<b>x</b>)" << "x";
        // Image syntax is not rendered; the whole source stays as literal text.
        QTest::newRow("image is never shown") << "![logo](https://example.com/track.png)"
                                              << "![logo](https://example.com/track.png)";
        QTest::newRow("raw img tag escaped") << "<img src=\"https://example.com/x.png\">"
                                             << "&lt;img src=&quot;https://example.com/x.png&quot;&gt;";
        QTest::newRow("raw anchor escaped") << "<a href='javascript:x()'>hi</a>"
                                            << "&lt;a href=&#39;javascript:x()&#39;&gt;hi&lt;/a&gt;";
        QTest::newRow("entities escaped") << "Q&A <3" << "Q&amp;A &lt;3";
        // An address containing a double quote is not linked at all, leaving only the label.
        QTest::newRow("quote in address escaped") << "[x](https://example.com/\"onmouseover=\"y)"
                                                  << "x";
    }

    void renders()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, styled);
        QCOMPARE(InlineMarkdown::toRichText(markdown), styled);
    }

    void linksTakeTheGivenColour()
    {
        // The colour is written into the anchor's style as a lowercase #rrggbb value.
        QCOMPARE(InlineMarkdown::toRichText(QStringLiteral("[plan](https://example.com)"), QColor(0x7c, 0x3a, 0xed)),
                 QStringLiteral("<a href=\"https://example.com\" style=\"color:#7c3aed\">plan</a>"));
    }

    // Runs that look nested when each delimiter is judged inside its span only: a run never
    // nests inside one of its own kind, so a long line of them neither recurses deep nor fails.
    void longLinesOfLookalikeRunsRenderFlat()
    {
        // 200,000 openers, each followed by text, then one c, then 200,000 stars; with a depth of
        // 2 this would be "*a *a c**".
        const int depth = 200'000;
        const QString nested = QStringLiteral("*a ").repeated(depth) + u'c' + QString(depth, u'*');
        const QString styled = InlineMarkdown::toRichText(nested);
        QVERIFY(styled.startsWith(QStringLiteral("<i>a *a *a ")));
        // Only the first star opens emphasis and the inner ones stay literal, so exactly one <i>
        // appears.
        QCOMPARE(styled.count(QStringLiteral("<i>")), 1);

        // A backtick followed by 20,000 repeats of four unclosed openers: nothing ever closes, so
        // the output equals the input.
        const QString unclosed = u'`' + QStringLiteral("a *b _c [d ").repeated(20'000);
        QCOMPARE(InlineMarkdown::toRichText(unclosed), unclosed);
    }
};

QTEST_APPLESS_MAIN(InlineMarkdownTest)
#include "tst_common_inline_markdown.moc"

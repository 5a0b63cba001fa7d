// Renders one summary line of 240 KB through the inline-Markdown renderer, in the shapes that
// make a naive renderer search the rest of the line again at every character: delimiters that
// never close (backticks, stars, underscores, brackets) and ones that do, mixed with words.
// The goal is well under 50 ms a line; the last line is "inline_markdown_ms=…".

#include "InlineMarkdown.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr qsizetype lineBytes = 240 * 1024;

QString repeatedTo(const QString &piece)
{
    QString line;
    line.reserve(lineBytes + piece.size());
    while (line.size() < lineBytes)
        line += piece;
    return line;
}

double g_worstMilliseconds = 0;

void renderLine(benchmark::State &state, const QString &line)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(InlineMarkdown::toRichText(line));
    state.SetBytesProcessed(state.iterations() * line.size() * qsizetype(sizeof(QChar)));
}

void unclosedDelimiters(benchmark::State &state)
{
    renderLine(state, u'`' + repeatedTo(QStringLiteral("a *b _c [d ")));
}

void closedSpans(benchmark::State &state)
{
    renderLine(state, repeatedTo(QStringLiteral("**Decision** on *scope*, `make all`, [plan](https://example.com/p) ")));
}

void nestedRuns(benchmark::State &state)
{
    // Runs that look nested to a renderer judging each delimiter inside its span only.
    const qsizetype depth = lineBytes / 4;
    renderLine(state, QStringLiteral("*a ").repeated(depth) + u'c' + QString(depth, u'*'));
}

void snakeCase(benchmark::State &state)
{
    renderLine(state, repeatedTo(QStringLiteral("load_user_data ")));
}

class WorstReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                g_worstMilliseconds = std::max(g_worstMilliseconds, run.GetAdjustedRealTime() * 1e3
                                                                        / benchmark::GetTimeUnitMultiplier(run.time_unit));
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(unclosedDelimiters)->Unit(benchmark::kMillisecond);
BENCHMARK(closedSpans)->Unit(benchmark::kMillisecond);
BENCHMARK(nestedRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(snakeCase)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    WorstReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("inline_markdown_ms=%.2f\n", g_worstMilliseconds);
    return 0;
}

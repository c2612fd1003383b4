/*
 * Times the layout conversion and the direction guess over one long mixed text, built before the
 * timed loop so that only the KeyboardLayouts call is measured.
 */
#include "KeyboardLayouts.h"

#include <benchmark/benchmark.h>

#include <QStringList>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// 16,000 characters (the longest text the application sends anywhere) of Latin typed on
// the wrong layout, Cyrillic, spaces, digits and punctuation.
QString mixedText()
{
    const QString sentences[] = {
        u"Ghbdtn, rfr ltkf? "_s,
        u"Привет, как дела? "_s,
        u"Meeting at 10:30 - see you there. "_s,
        u"Cgfcb,j pf gbcmvj! "_s,
        u"Счёт №42 оплачен; спасибо. "_s,
    };
    QString text;
    // Whole sentences are added in turn until the text reaches 16,000 UTF-16 units; the last one
    // may run past, so the truncation makes the length exact.
    for (qsizetype i = 0; text.size() < 16000; ++i)
        text += sentences[i % std::size(sentences)];
    text.truncate(16000);
    return text;
}

void convertEnglishToRussian(benchmark::State &state)
{
    const QString text = mixedText();
    for (auto _ : state)
        benchmark::DoNotOptimize(KeyboardLayouts::convert(text, u"en", u"ru"));
    // Each pass counts the whole text, so the reported rate is characters per second, not calls.
    state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK(convertEnglishToRussian)->Unit(benchmark::kMicrosecond);

void directionEnglishRussian(benchmark::State &state)
{
    const QString text = mixedText();
    const QStringList pair{u"en"_s, u"ru"_s};
    for (auto _ : state)
        benchmark::DoNotOptimize(KeyboardLayouts::direction(text, pair));
    state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK(directionEnglishRussian)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

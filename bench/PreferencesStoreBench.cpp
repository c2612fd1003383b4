/*
 * Times a save and a load of a preferences file with every slot filled; each benchmark builds the
 * same value and keeps its file in a temporary directory of its own, which goes when the function
 * returns.
 */
#include "PreferencesStore.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// A full file: every slot has a label and a paragraph of text in two scripts.
Preferences fullPreferences()
{
    Preferences prefs;
    prefs.consent = true;
    prefs.activeProfileId = u"profile-1"_s;
    QList<Snippet> slots;
    for (int i = 0; i < Snippet::slotCount; ++i) {
        QString text;
        for (int line = 0; line < 8; ++line)
            text += u"Line %1 of slot %2 — привіт, hola, https://example.com/path?q=%1\n"_s.arg(line).arg(i);
        slots.append(Snippet{u"Slot %1"_s.arg(i + 1), text});
    }
    prefs.snippets = slots;
    prefs.snippetCount = 24;
    return prefs;
}

void BM_PreferencesStoreSave(benchmark::State &state)
{
    QTemporaryDir dir;
    const PreferencesStore store(dir.filePath(u"Kestrin Parlo/preferences.json"_s));
    const Preferences prefs = fullPreferences();
    for (auto _ : state) {
        if (store.save(prefs))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_PreferencesStoreSave)->Unit(benchmark::kMicrosecond);

void BM_PreferencesStoreLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const PreferencesStore store(dir.filePath(u"Kestrin Parlo/preferences.json"_s));
    // save() gives a true value on failure. The file is written before the loop, so only reading
    // it is timed.
    if (store.save(fullPreferences()))
        state.SkipWithError("save failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(store.load());
}
BENCHMARK(BM_PreferencesStoreLoad)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
